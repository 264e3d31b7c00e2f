// A machine without video: the memory map, the main CPU's interrupt status
// and alarms, and the cartridge layer with its settings and options, plus
// writers of raw and CRT images whose every 8 KB block carries its own
// marker byte (0x40 + block number), so a read says which bank it came from.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/alarm.h"
#include "core/cmdline.h"
#include "core/resources.h"
#include "machine/cart/cartridge.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"

namespace cart_test {

inline BYTE block_marker(int block)
{
    return (BYTE)(0x40 + block);
}

// Bytes of an image whose 8 KB block k is filled with block_marker(k).
inline std::vector<BYTE> marked_image(size_t size)
{
    std::vector<BYTE> data(size);
    for (size_t i = 0; i < size; i++)
        data[i] = block_marker((int)(i >> 13));
    return data;
}

struct CrtChip {
    int bank;
    int load;              // high byte of the load address
    int size;              // data size field in bytes
    int data_len = -1;     // bytes of data really written; -1 = size
    BYTE fill = 0;         // 0: block markers of the bank; else this byte
};

inline std::vector<BYTE> crt_image(int hardware_type, const std::vector<CrtChip> &chips, DWORD header_len = 0x40)
{
    std::vector<BYTE> f(0x40, 0);
    memcpy(f.data(), "C64 CARTRIDGE   ", 16);
    f[0x10] = (BYTE)(header_len >> 24);
    f[0x11] = (BYTE)(header_len >> 16);
    f[0x12] = (BYTE)(header_len >> 8);
    f[0x13] = (BYTE)header_len;
    f[0x14] = 1;
    f[0x16] = (BYTE)(hardware_type >> 8);
    f[0x17] = (BYTE)hardware_type;
    for (const CrtChip &c : chips) {
        int len = c.data_len < 0 ? c.size : c.data_len;
        DWORD packet = (DWORD)(0x10 + c.size);
        BYTE h[16] = {'C', 'H', 'I', 'P', (BYTE)(packet >> 24), (BYTE)(packet >> 16), (BYTE)(packet >> 8),
                      (BYTE)packet, 0, 0, (BYTE)(c.bank >> 8), (BYTE)c.bank, (BYTE)c.load, 0,
                      (BYTE)(c.size >> 8), (BYTE)c.size};
        f.insert(f.end(), h, h + 16);
        for (int i = 0; i < len; i++)
            f.push_back(c.fill ? c.fill : block_marker(c.bank));
    }
    return f;
}

class CartFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        maincpu_init();
        resources_init("C64");
        cmdline_init();
        ASSERT_EQ(cartridge_resources_init(), 0);
        ASSERT_EQ(cartridge_cmdline_options_init(), 0);
        cartridge_init();
    }

    void SetUp() override
    {
        maincpu_clk = 1000;
        interrupt_status_init(&maincpu_int_status, 16, &last_opcode_info);
        interrupt_set_clock(&maincpu_int_status, &maincpu_clk);
        cartridge_shutdown();
        memset(mem_ram, 0x11, sizeof mem_ram);
        memset(cartridge_roml_banks, 0, sizeof cartridge_roml_banks);
        memset(cartridge_romh_banks, 0, sizeof cartridge_romh_banks);
        memset(cartridge_ram, 0, sizeof cartridge_ram);
        memset(mem_kernal_rom, 0xce, sizeof mem_kernal_rom);
        memset(mem_basic_rom, 0xba, sizeof mem_basic_rom);
        mem_build_tables();
        char tmpl[] = "/tmp/orba-cart-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }

    void TearDown() override
    {
        cartridge_shutdown();
        for (const std::string &f : files)
            remove(f.c_str());
        rmdir(dir.c_str());
    }

    std::string write_file(const std::string &name, const std::vector<BYTE> &data)
    {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            if (!data.empty())
                fwrite(data.data(), 1, data.size(), f);
            fclose(f);
        }
        files.push_back(path);
        return path;
    }

    int attach_raw(int kind, size_t size)
    {
        return cartridge_attach_image(kind, write_file("raw.bin", marked_image(size)).c_str());
    }

    int attach_crt(int type, const std::vector<CrtChip> &chips)
    {
        return cartridge_attach_image(CARTRIDGE_CRT, write_file("cart.crt", crt_image(type, chips)).c_str());
    }

    // The machine reset's part that reaches the port.
    static void reset()
    {
        mem_build_tables();
    }

    static void run_cycles(Clock n)
    {
        maincpu_clk += n;
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
    }

    // GAME and EXROM as a port mode: 0 8 KB, 1 16 KB, 2 off, 3 Ultimax.
    static int port_mode()
    {
        return (mem_game ? 1 : 0) | (mem_exrom ? 0 : 2);
    }

    static int freeze_nmi()
    {
        return interrupt_get_nmi(&maincpu_int_status, I_FREEZE);
    }

    std::string dir;
    std::vector<std::string> files;
};

}  // namespace cart_test
