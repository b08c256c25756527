# The oldest Qt the project builds with: Debian 12's. Every find_package of Qt asks for it.
set(GLYPHWRIGHT_QT_MINIMUM 6.4)
