// The link commands through DevIOCtrl change the tty the tools' serial line
// has open, as an independent look at the tty shows, and read it back.

#include <fcntl.h>
#include <unistd.h>

#include "tests/e2e/device_builder.h"
#include "tests/e2e/e2e_fixture.h"
#include "tools/serial/serial_termios.h"

namespace fieldlink_e2e {
namespace {

class LinkCommand : public StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        DeviceBuilder device;
        device.Add("HR", 0, "WUB");
        StartDevice(device.json());
        database().CreateInt("baud", -1);
        database().CreateInt("bits", -1);
        database().CreateDouble("stop", -1);
        database().CreateInt("parity", -1);
    }

    // The tty's settings as another open file sees them.
    fieldlink_tools::TtySettings Tty() {
        fieldlink_tools::TtySettings settings;
        const int fd = open(line_.master_end().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(fieldlink_tools::ReadTtySettings(fd, settings), 0);
        close(fd);
        return settings;
    }

    void ExpectReadBack(int baud, double stop) {
        ASSERT_EQ(Exec("GetCommPara(baud,bits,stop,parity)"), 0);
        const fieldlink_tools::TtySettings tty = Tty();
        int value = 0;
        double number = 0;
        EXPECT_TRUE(database().ReadInt("baud", value));
        EXPECT_EQ(value, baud);
        EXPECT_TRUE(database().ReadInt("bits", value));
        EXPECT_EQ(value, tty.data_bits);
        EXPECT_TRUE(database().ReadDouble("stop", number));
        EXPECT_DOUBLE_EQ(number, stop);
        EXPECT_TRUE(database().ReadInt("parity", value));
        EXPECT_EQ(value, tty.parity);
    }
};

TEST_F(LinkCommand, SetCommParaChangesTheTtyAndGetCommParaReadsItBack) {
    // a rate outside the standard termios list
    ASSERT_EQ(Exec("SetCommPara(57200,8,2,0)"), 0);
    fieldlink_tools::TtySettings tty = Tty();
    EXPECT_EQ(tty.baud, 57200);
    EXPECT_EQ(tty.stop_bits, 2);
    ExpectReadBack(57200, 2.0);

    // 1.5 stop bits are 2 to the kernel and read back as 1.5; a pty keeps
    // neither 7 data bits nor parity, so those read back as the tty has them
    ASSERT_EQ(Exec("setcommpara(19200,7,1.5,2)"), 0);
    tty = Tty();
    EXPECT_EQ(tty.baud, 19200);
    EXPECT_EQ(tty.stop_bits, 2);
    ExpectReadBack(19200, 1.5);

    // a rate not in the table changes nothing
    EXPECT_EQ(Exec("SetCommPara(57600,8,1,0)"), 2007);
    EXPECT_EQ(Tty().baud, 19200);

    ASSERT_EQ(Exec("SetCommPara(9600,8,1,0)"), 0);
    EXPECT_EQ(Tty().baud, 9600);
    EXPECT_EQ(Tty().stop_bits, 1);
    ExpectReadBack(9600, 1.0);
    // the line still works
    EXPECT_EQ(session_.Collect(), 0);
}

} // namespace
} // namespace fieldlink_e2e
