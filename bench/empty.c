/* empty: a C program that does nothing, the floor of a process's start and
 * exit for bench/whole_run.sh. */
int main(void) { return 0; }
