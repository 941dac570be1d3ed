/* Debian ships the 32-bit stubs only with libc6-dev-i386; the DOS build needs none. */
