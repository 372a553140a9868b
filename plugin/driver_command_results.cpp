#include "plugin/driver.h"

namespace OrvaDrivers {

// Placeholders until the command result decoder lands.
int Driver::ExplainCommandData(ScriptDynBlock&, Property&, DataCoder&, std::vector<std::string>&,
                               std::vector<double>&, int) {
    return kResultNotReady;
}

int Driver::ExplainCommandStringData(DataCoder&, const ScriptDynBlock&, const Property&,
                                     std::vector<std::string>&, int) {
    return kResultNotReady;
}

int Driver::SetCommandDataValueToDataBase(std::vector<ScriptDynBlock>&, std::vector<double>&,
                                          std::vector<std::string>&) {
    return kResultNotReady;
}

int Driver::SetValue(IDevRtdbCtrl*, std::string&, std::string&, double&) {
    return kResultNotReady;
}

} // namespace OrvaDrivers
