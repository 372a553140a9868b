#pragma once

// libhostkit is a shared library of its own; the plug-in is built with hidden
// visibility, so references to the kit must say that they are default.
#define HOSTKIT_API __attribute__((visibility("default")))
