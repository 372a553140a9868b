/*
 * Sets up and tears down a driver, and lets the host switch its database adapter on with a nonzero
 * version or off with 0.
 */
#include "plugin/driver.h"

#include "blocks/block_analyzer.h"
#include "coder/datacoder.h"
#include "commands/icommand_parser.h"
#include "plugin/dev_rtdb.h"
#include "protocol/iprotocol.h"

namespace OrvaDrivers {

Driver::Driver(const char* name) : device_name(name != nullptr ? name : "") {
    collect_request.assign(1, nullptr);
}

Driver::~Driver() {
    DestroyParts();
}

// Each pointer is nulled after its delete, so a repeated call does nothing. The communication line
// is not deleted here.
void Driver::DestroyParts() {
    delete send_coder;
    send_coder = nullptr;
    delete recv_coder;
    recv_coder = nullptr;
    delete protocol;
    protocol = nullptr;
    delete analyzer;
    analyzer = nullptr;
    delete parser;
    parser = nullptr;
    delete rtdb;
    rtdb = nullptr;
}

int Driver::InitIDevRtdbCtrlversion(int version) {
    if (rtdb != nullptr) {
        rtdb->enabled = version != 0;
    }
    return kResultDone;
}

PlcConfig* Driver::GetPlcConf() {
    return &plc_conf;
}

} // namespace OrvaDrivers
