#pragma once

/// Marks a symbol that a shared library of the system exports; everything else stays hidden.
#define TALVEX_EXPORT __attribute__((visibility("default")))
