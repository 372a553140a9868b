// A minimal libmodbus RTU station for the scan-rate comparison, used when the
// tools' simulator is not built: answers every request for station STATION
// from 1000 holding and input registers, 1000 coils and discrete inputs.
//
//   modbus_station PORT BAUD [STATION]

#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s PORT BAUD [STATION]\n", argv[0]);
        return 2;
    }
    const int station = argc > 3 ? atoi(argv[3]) : 1;
    modbus_t* link = modbus_new_rtu(argv[1], atoi(argv[2]), 'N', 8, 1);
    if (link == NULL || modbus_set_slave(link, station) != 0 || modbus_connect(link) != 0) {
        fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], modbus_strerror(errno));
        return 1;
    }
    modbus_mapping_t* tables = modbus_mapping_new(1000, 1000, 1000, 1000);
    if (tables == NULL) {
        fprintf(stderr, "%s: %s\n", argv[0], modbus_strerror(errno));
        return 1;
    }
    for (int i = 0; i < 1000; ++i) {
        tables->tab_registers[i] = (uint16_t)(i * 7);
        tables->tab_input_registers[i] = (uint16_t)(i * 3);
    }
    uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        const int length = modbus_receive(link, request);
        if (length > 0) {
            modbus_reply(link, request, length, tables);
        } else if (length == -1 && (errno == EBADF || errno == EIO || errno == ECONNRESET)) {
            break; // the line is gone (the other side closed): nothing more to serve
        }
    }
    modbus_mapping_free(tables);
    modbus_close(link);
    modbus_free(link);
    return 0;
}
