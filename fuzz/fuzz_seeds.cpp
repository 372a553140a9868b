// Writes the seed corpora of the fuzz targets from the project's own blobs,
// commands and the frames of the in-memory station:
//   fuzz_seeds DIR   ->   DIR/blob/*, DIR/command/*, DIR/station/*
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "testbed/memory_station.h"

namespace {

// A file that cannot be opened is reported and left out, and the remaining seeds are still
// written.
void WriteFile(const std::string& path, const void* bytes, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        return;
    }
    std::fwrite(bytes, 1, size, file);
    std::fclose(file);
}

// The position in this table becomes the seed's file name, 0 to 17, so inserting a command
// renumbers the ones after it.
const char* const kCommands[] = {
    "read(HR,0,WUB=a)",
    "readp(HR,0,WUB,3,a,b,c,rc)",
    "readpv(HR,4,DUB,3,n1,rc)",
    "readp(CO,0,BT00,4,a,b,c,d)",
    "readp(HB,0,BT03,4,a,b,c,d)",
    "readblock(HR,0,[WUB][DF],2,s,rc)",
    "writeblock(HR,0,[WUB][WB],2,s,rc)",
    "write(HR,0,WUB=5)",
    "writep(HR,0,DF,2,1.5,x1,rc)",
    "writepv(HR,0,WUB,2,n1)",
    "write(CO,1,BT00=1)",
    "writep(HB,1,BUB,2,7,8)",
    "readp(HR,0,WUB,1,a;HR,1,WUB,1,b)",
    "SetCommPara(9600,8,1,0)",
    "GetCommPara(a,b,d,c)",
    "SetAddress(12.5)",
    "GetAddress(a)",
    "read(area,0,WD=a)",
};

// Replies of the in-memory station, each behind its length, as FuzzLine reads them.
class RecordingLine : public testbed::MemoryStation {
public:
    RecordingLine() : MemoryStation(1) {}
    int RecvDataByLength(unsigned char* buffer, int& length, int timeout) override {
        const int got = MemoryStation::RecvDataByLength(buffer, length, timeout);
        // A reply of 7 bytes is stored as 07 and then the 7 bytes; silence and errors are both
        // stored as a single 0. The length takes one byte and FuzzLine reads 255 as a line error,
        // so the format suits replies of at most 254 bytes.
        recorded.push_back(static_cast<unsigned char>(got > 0 ? got : 0));
        recorded.insert(recorded.end(), buffer, buffer + (got > 0 ? got : 0));
        return got;
    }
    std::vector<unsigned char> recorded;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // The empty entry creates DIR itself and has to come before its subdirectories. Results are
    // ignored, so directories that already exist do no harm.
    for (const char* sub : {"", "/blob", "/command", "/station"}) {
        mkdir((dir + sub).c_str(), 0755);
    }

    const testbed::BlobDevice device = fuzzhost::FuzzDevice();
    const testbed::Bytes blob = testbed::WriteBlob(device);
    WriteFile(dir + "/blob/device", blob.data(), blob.size());
    // A second, much smaller blob with one area and one channel, next to the full device.
    testbed::BlobDevice one_area;
    one_area.areas.push_back(testbed::SimpleArea("HR", 3, 16, 9));
    one_area.channels.push_back(testbed::MakeChannel(0, 0, 83));
    const testbed::Bytes small = testbed::WriteBlob(one_area);
    WriteFile(dir + "/blob/one-area", small.data(), small.size());

    int index = 0;
    for (const char* command : kCommands) {
        // The length leaves out the terminating NUL; the command target adds its own when it
        // builds the string.
        WriteFile(dir + "/command/" + std::to_string(index++), command,
                  std::char_traits<char>::length(command));
    }
    // Long texts whose groups never close, or close many times over: cutting
    // them must stay linear.
    std::string open_groups = "read(";
    std::string closers = "readblock(HR,0,[WUB";
    // The first text grows to 8198 bytes of openers that are never closed. In the second, 4120
    // bytes long, only the last of the 4096 added brackets is followed by a comma, so a search for
    // "]," has to pass all the others.
    for (int i = 0; i < 4096; ++i) {
        open_groups += "<,";
        closers += "]";
    }
    open_groups += ")";
    closers += ",1,t)";
    WriteFile(dir + "/command/long-open-groups", open_groups.data(), open_groups.size());
    WriteFile(dir + "/command/long-closers", closers.data(), closers.size());

    // One good collection round and a few writes and commands, as the station answers them.
    testbed::MemoryRtdb database;
    fuzzhost::CreateVariables(database);
    RecordingLine line;
    IDeviceCtrl* driver = CreateDeviceCtrl("seed", &database);
    // Device, variables, references and the eight collection steps match those of the station
    // target. A recorded reply fits only the request at the same place in the sequence, so a
    // change to one side needs the same change on the other.
    driver->InitDevice(blob.data(), static_cast<int>(blob.size()));
    std::vector<int> references = fuzzhost::AllReferenced(device);
    const int count = static_cast<int>(references.size());
    driver->ChannelRefChange(references.data(), count);
    driver->UpdataCommunication(&line);
    for (int step = 0; step < 8; ++step) {
        driver->CollectDevData(references.data(), count);
    }
    // The recording is not cleared afterwards, so the later "round" seed starts with all of these
    // bytes and continues with the replies to the writes and the command.
    WriteFile(dir + "/station/collect", line.recorded.data(), line.recorded.size());
    double value = 1234.5;
    for (int channel = 0; channel < count; ++channel) {
        driver->WriteChannel(channel, DT_DOUBLE, &value);
    }
    driver->DevIOCtrl("readp(HR,0,WUB,3,a,b,c,rc)");
    WriteFile(dir + "/station/round", line.recorded.data(), line.recorded.size());
    // The driver was given the addresses of line and database, so it is destroyed while both still
    // exist.
    DestroyDeviceCtrl(driver);
    return 0;
}
