/* Counts the guest instructions in an exec log of qemu user mode run with
 * -singlestep -d nochain,exec (one "Trace" line per instruction, the guest
 * PC second in its brackets): those whose PC lies in [LOW, HIGH), and the
 * executions of each ENTRY address, which count calls of a function.
 *
 *   trace_count LOW HIGH [ENTRY...] < LOG
 *
 * Prints "in-range N" and "entry ADDRESS N" lines. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 10) {
        fprintf(stderr, "usage: %s LOW HIGH [ENTRY...] < LOG\n", argv[0]);
        return 2;
    }
    const unsigned long low = strtoul(argv[1], NULL, 0);
    const unsigned long high = strtoul(argv[2], NULL, 0);
    unsigned long entries[8];
    unsigned long calls[8] = {0};
    const int count = argc - 3;
    for (int i = 0; i < count; ++i) {
        entries[i] = strtoul(argv[3 + i], NULL, 0);
    }
    unsigned long in_range = 0;
    char line[512];
    while (fgets(line, sizeof line, stdin) != NULL) {
        if (strncmp(line, "Trace", 5) != 0) {
            continue;
        }
        const char* slash = strchr(line, '/');
        if (slash == NULL) {
            continue;
        }
        const unsigned long pc = strtoul(slash + 1, NULL, 16);
        if (pc >= low && pc < high) {
            ++in_range;
        }
        for (int i = 0; i < count; ++i) {
            if (pc == entries[i]) {
                ++calls[i];
            }
        }
    }
    printf("in-range %lu\n", in_range);
    for (int i = 0; i < count; ++i) {
        printf("entry 0x%lx %lu\n", entries[i], calls[i]);
    }
    return 0;
}
