#pragma once

// Sets up what the desktop the program runs on needs before the application starts.
void preparePlatform();
