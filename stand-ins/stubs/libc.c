/* Link-time stand-in for the device's libc.so: the names that stack
 * protection imports. Never shipped; the device supplies the real ones. */
unsigned long __stack_chk_guard;
void __stack_chk_fail(void) {}
