/* The device binary needs "libc.so"; on ARM Linux the names it imports live
 * in glibc, which this empty library pulls in under that soname. */
typedef int libc_shim_is_empty;
