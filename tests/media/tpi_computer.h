// The computer's side of the IEEE-488 handshake, played by a test through
// the interface cartridge's TPI registers (tpi_store, tpi_read). Each step
// waits for the other parties, moving the main clock on while it polls, so
// drives with true drive emulation (which the TPI's reads bring up to the
// main clock) have the time to answer; the virtual devices answer at once.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/types.h"
#include "machine/cart/tpi.h"
#include "machine/maincpu.h"

class TpiComputer {
public:
    enum { PA = 0, PB = 1, DDRA = 3, DDRB = 4 };
    // Port A: bit 0 0 = ATN driven, bit 1 talk, bit 3 ATN, bit 4 DAV, bit 5
    // EOI, bit 6 NDAC, bit 7 NRFD (0 asserts each).
    static constexpr BYTE TALK_DDRA = 0x3b;    // NDAC and NRFD read
    static constexpr BYTE LISTEN_DDRA = 0xcb;  // DAV and EOI read
    static constexpr Clock POLL_CYCLES = 16;
    static constexpr Clock RELEASE_CYCLES = 16;
    static constexpr Clock STEP_TIMEOUT = 3000000;

    bool atn = false;

    void reset()
    {
        tpi_reset();
        tpi_store(DDRB, 0xff);
        tpi_store(PB, 0xff);
        listening_ = false;
        talk_lines(false, false);
    }
    void run(Clock cycles)
    {
        maincpu_clk += cycles;
        tpi_read(PA);
    }
    void set_atn(bool on)
    {
        atn = on;
        if (listening_)
            listen_lines(ndac_, nrfd_);
        else
            talk_lines(false, false);
    }
    bool send(BYTE b, bool eoi = false)
    {
        if (!wait([](BYTE in) { return !(in & 0x40) || !(in & 0x80); }))
            return false;  // no listener
        if (!wait([](BYTE in) { return (in & 0x80) != 0; }))
            return false;  // never ready
        tpi_store(PB, (BYTE)~b);
        talk_lines(true, eoi);
        bool accepted = wait([](BYTE in) { return (in & 0x40) != 0; });
        talk_lines(false, false);
        tpi_store(PB, 0xff);
        // A computer's code spends some cycles before its next line change.
        // Without them a listener that looks at ATN before DAV (the 2031)
        // would see UNLISTEN's ATN with the release of the name's last DAV
        // and drop that byte, and with it the EOI that makes the DOS take
        // the name.
        maincpu_clk += RELEASE_CYCLES;
        return accepted;
    }
    void become_listener()
    {
        listening_ = true;
        tpi_store(PB, 0xff);
        tpi_store(DDRB, 0x00);
        listen_lines(true, true);
    }
    void become_talker()
    {
        listening_ = false;
        talk_lines(false, false);
        tpi_store(DDRB, 0xff);
    }
    bool receive(BYTE *b, bool *eoi)
    {
        listen_lines(true, false);
        if (!wait([](BYTE in) { return !(in & 0x10); }))
            return false;
        *eoi = !(tpi_read(PA) & 0x20);
        *b = (BYTE)~tpi_read(PB);
        listen_lines(true, true);
        listen_lines(false, true);
        bool released = wait([](BYTE in) { return (in & 0x10) != 0; });
        listen_lines(true, true);
        return released;
    }

    // Commands under ATN, then ATN released.
    bool command(std::initializer_list<BYTE> bytes)
    {
        set_atn(true);
        for (BYTE b : bytes)
            if (!send(b))
                return false;
        set_atn(false);
        return true;
    }
    // TALK on a channel, every byte up to the one with EOI, UNTALK.
    std::vector<BYTE> talk(BYTE secondary)
    {
        std::vector<BYTE> got;
        set_atn(true);
        if (!send(0x48) || !send(secondary))
            return got;
        become_listener();
        set_atn(false);
        BYTE b;
        bool eoi = false;
        while (got.size() < 200000 && receive(&b, &eoi)) {
            got.push_back(b);
            if (eoi)
                break;
        }
        become_talker();
        command({0x5f});
        return got;
    }
    // OPEN on a channel with a name: LISTEN, the name (EOI on its last
    // byte, which is what makes the DOS take it), UNLISTEN.
    bool open(BYTE channel, const std::string &name)
    {
        if (!command({0x28, (BYTE)(0xf0 | channel)}))
            return false;
        for (size_t i = 0; i < name.size(); i++)
            if (!send((BYTE)name[i], i + 1 == name.size()))
                return false;
        return command({0x3f});
    }
    bool close(BYTE channel) { return command({0x28, (BYTE)(0xe0 | channel), 0x3f}); }
    std::vector<BYTE> load(const std::string &name)
    {
        if (!open(0, name))
            return {};
        // As a program between its OPEN and its first read: the DOS takes
        // the open in its main loop, after the UNLISTEN's interrupt.
        run(5000);
        std::vector<BYTE> data = talk(0x60);
        close(0);
        return data;
    }

private:
    bool listening_ = false;
    bool ndac_ = false, nrfd_ = false;

    bool wait(const std::function<bool(BYTE)> &ready)
    {
        for (Clock waited = 0; waited < STEP_TIMEOUT; waited += POLL_CYCLES) {
            maincpu_clk += POLL_CYCLES;
            if (ready(tpi_read(PA)))
                return true;
        }
        return false;
    }
    BYTE atn_bit() const { return atn ? 0 : 0x08; }
    void talk_lines(bool dav, bool eoi)
    {
        tpi_store(PA, (BYTE)(0x02 | atn_bit() | (dav ? 0 : 0x10) | (eoi ? 0 : 0x20)));
        tpi_store(DDRA, TALK_DDRA);
    }
    void listen_lines(bool ndac, bool nrfd)
    {
        ndac_ = ndac;
        nrfd_ = nrfd;
        tpi_store(PA, (BYTE)(atn_bit() | (ndac ? 0 : 0x40) | (nrfd ? 0 : 0x80)));
        tpi_store(DDRA, LISTEN_DDRA);
    }
};


