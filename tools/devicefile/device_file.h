#pragma once

// Device files: a JSON description of one device (property record, channels,
// register map) that compiles to the exact configuration blob, and the way
// back from any blob to JSON.
//
//   fieldlink_tools::DeviceModel device;
//   std::string error;
//   if (!fieldlink_tools::LoadDeviceFile("pump.json", device, error)) {
//       // "channels[3].area: 5 is not an area (the map has 2)"
//   }
//   Bytes blob = fieldlink_tools::WriteDeviceBlob(device);
//
// Decoding a blob the driver accepts and compiling the JSON again gives the
// same bytes. The field reference is "Device files" in README.md.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/devicefile/device_model.h"

namespace fieldlink_tools {

using Json = nlohmann::ordered_json;

// Compiles a device description. False with "field: reason" on error;
// warnings (if given) collect doubts that do not stop the compile.
bool ReadDeviceJson(const Json& json, DeviceModel& device, std::string& error,
                    std::vector<std::string>* warnings = nullptr);
bool LoadDeviceFile(const std::string& path, DeviceModel& device, std::string& error,
                    std::vector<std::string>* warnings = nullptr);

// The description of a device, complete enough to give the same blob back.
Json DeviceToJson(const DeviceModel& device);

// Empty when the driver would accept the blob, otherwise the driver's reason
// (InitDevice answers 3004 for every one of them).
std::string DriverRejection(const Bytes& blob);

// Reads any blob the driver accepts; false with the driver's reason otherwise.
bool DecodeBlob(const Bytes& blob, DeviceModel& device, std::string& error,
                std::vector<std::string>* warnings = nullptr);

// File helpers for the command line.
bool ReadFileBytes(const std::string& path, Bytes& bytes, std::string& error);
// A new file: an existing one only when `replace` says so, and never
// through a symbolic link.
bool WriteFileBytes(const std::string& path, const Bytes& bytes, bool replace, std::string& error);
bool ReadJsonFile(const std::string& path, Json& json, std::string& error);

} // namespace fieldlink_tools
