// The plain libmodbus master the scan-rate comparison measures the driver
// against: reads the same holding registers in a loop for a number of seconds
// and prints the transactions per second.
//
//   libmodbus_master PORT BAUD SECONDS [START COUNT [STATION]]
//
// Last line: "libmodbus_master: N transactions, E errors in S s = R /s"; the
// line before it gives the CPU time (user and system) per transaction.

#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

// User and system time of the process so far, in seconds.
static void CpuSeconds(double* user, double* system) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    *user = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6;
    *system = (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
}

static double Now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s PORT BAUD SECONDS [START COUNT [STATION]]\n", argv[0]);
        return 2;
    }
    const char* port = argv[1];
    const int baud = atoi(argv[2]);
    const double seconds = atof(argv[3]);
    const int start = argc > 4 ? atoi(argv[4]) : 0;
    const int count = argc > 5 ? atoi(argv[5]) : 100;
    const int station = argc > 6 ? atoi(argv[6]) : 1;
    if (count < 1 || count > MODBUS_MAX_READ_REGISTERS) {
        fprintf(stderr, "%s: COUNT must be 1 to %d\n", argv[0], MODBUS_MAX_READ_REGISTERS);
        return 2;
    }

    modbus_t* link = modbus_new_rtu(port, baud, 'N', 8, 1);
    if (link == NULL || modbus_set_slave(link, station) != 0 || modbus_connect(link) != 0) {
        fprintf(stderr, "%s: %s: %s\n", argv[0], port, modbus_strerror(errno));
        if (link != NULL) {
            modbus_free(link);
        }
        return 1;
    }
    modbus_set_response_timeout(link, 1, 0);

    uint16_t registers[MODBUS_MAX_READ_REGISTERS];
    long transactions = 0;
    long errors = 0;
    double user_begin = 0;
    double system_begin = 0;
    CpuSeconds(&user_begin, &system_begin);
    const double begin = Now();
    double elapsed = 0;
    do {
        if (modbus_read_registers(link, start, count, registers) == count) {
            ++transactions;
        } else {
            ++errors;
            modbus_flush(link);
        }
        elapsed = Now() - begin;
    } while (elapsed < seconds);

    double user = 0;
    double system = 0;
    CpuSeconds(&user, &system);
    const double per = transactions > 0 ? 1e6 / (double)transactions : 0.0;
    user = (user - user_begin) * per;
    system = (system - system_begin) * per;

    modbus_close(link);
    modbus_free(link);
    printf("libmodbus_master: CPU %.1f us per transaction (user %.1f, system %.1f)\n",
           user + system, user, system);
    printf("libmodbus_master: %ld transactions, %ld errors in %.3f s = %.1f /s\n", transactions,
           errors, elapsed, (double)transactions / elapsed);
    return 0;
}
