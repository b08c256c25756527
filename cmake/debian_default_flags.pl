#!/usr/bin/perl
# Prints one kind of build flags (CPPFLAGS, CXXFLAGS or LDFLAGS) as dpkg-buildflags gives them
# with every hardening feature, from Debian's defaults alone: without what a builder adds through
# DEB_* variables, DPKG_* ones (where dpkg finds its vendors' data) or buildflags.conf, which
# dpkg-buildflags itself always reads.
# Usage: debian_default_flags.pl KIND
use strict;
use warnings;
use Dpkg::BuildFlags;

delete @ENV{grep { /^(DEB|DPKG)_/ } keys %ENV};
$ENV{DEB_BUILD_MAINT_OPTIONS} = 'hardening=+all';
print Dpkg::BuildFlags->new()->get($ARGV[0]), "\n";
