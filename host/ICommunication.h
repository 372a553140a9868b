#pragma once

// The host's serial channel. Slot order is the binary interface; the host owns
// the object, so the plug-in can never delete it through this face.
class ICommunication {
public:
    // first argument is always -1; the rest are indexes into the link tables
    virtual int SetCommParams(int reserved, int stop_bits, int parity, int baud_rate,
                              int data_bits) = 0;
    virtual int GetCommParams(char* text, int text_size, int* stop_bits, int* parity,
                              int* baud_rate, int* data_bits) = 0;
    virtual int SendData(const unsigned char* bytes, int& length, int timeout) = 0;
    virtual int RecvData(unsigned char* buffer, int& count, int timeout) = 0;
    virtual int RecvDataByLength(unsigned char* buffer, int& length, int timeout) = 0;
    virtual int ClearBuffer() = 0;
    virtual int SelectDevice(const char* device_name) = 0;

protected:
    ~ICommunication() = default;
};
