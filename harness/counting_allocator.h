// Linking counting_allocator.cpp into a program replaces the C
// library's allocator with one that counts the allocations.
#pragma once

// Allocations (malloc, calloc, realloc, memalign and friends) made so far.
long allocations_so_far();
