#pragma once

// A virtual serial cable made of two pseudo terminals: what one end sends the
// other end receives, as long as both ends are set to the same rate and stop
// bits. A tty at another rate hears nothing, as on a real line, so a scan over
// rates finds the station only at its own rate. (A pseudo terminal always
// reports 8 data bits and no parity; those cannot be compared.)
//
//   fieldlink_tools::PtyPair pair;
//   if (!pair.Open("/tmp/ttyA", error)) ...   // "" for no link
//   sim.Open(pair.far_end(), ...);            // the station's end
//   std::thread relay([&] { pair.Run(); });   // user_end() is /tmp/ttyA
//   ...
//   pair.Stop(); relay.join();

#include <atomic>
#include <string>

namespace fieldlink_tools {

class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Makes both terminals; with a link path, a symbolic link to the user's
    // end (replacing an earlier link, never another kind of file).
    bool Open(const std::string& link, std::string& error);
    // The path the user opens: the link, or the terminal itself.
    const std::string& user_end() const { return link_.empty() ? user_tty_ : link_; }
    const std::string& far_end() const { return far_tty_; }

    // A line that comes and goes, as a USB adapter pulled and plugged in
    // again: Run keeps the user's end for plugged_ms, then removes it (the
    // terminal hangs up, the link goes) for gone_ms and makes it anew under
    // the same link, over and over. Needs a link; set before Run.
    void SetUnplugging(int plugged_ms, int gone_ms, void (*note)(const char*) = nullptr);
    long unplugs() const { return unplugs_; }

    // Carries bytes both ways until Stop.
    void Run();
    void Stop() { stop_ = true; }
    // Bytes dropped because the two ends were set differently.
    long dropped() const { return dropped_; }

private:
    bool SameFraming() const;
    void Carry(int from, int to);
    void Close();
    void Unplug();
    bool Replug();
    void RemoveLink();

    int user_master_ = -1;
    int user_slave_ = -1; // held open so the master never sees a hang-up
    int far_master_ = -1;
    int far_slave_ = -1;
    std::string user_tty_;
    std::string far_tty_;
    std::string link_;
    std::atomic<bool> stop_{false};
    std::atomic<long> dropped_{0};
    int plugged_ms_ = 0;
    int gone_ms_ = 0;
    void (*note_)(const char*) = nullptr;
    std::atomic<long> unplugs_{0};
};

} // namespace fieldlink_tools
