// CIA2 as the C64 wires it: VIC bank and serial bus on port A, FLAG from the
// user port, the main CPU's NMI. No drive is emulated.
#include <gtest/gtest.h>

#include "drive/drive.h"
#include "machine/c64cia2.h"
#include "machine/interrupt.h"
#include "machine/maincpu.h"
#include "machine/mem.h"
#include "tests/machine/cia_machine.h"
#include "video/vicii.h"

namespace {

enum { PRA = 0xdd00, PRB, DDRA, DDRB, TAL, TAH, ICR = 0xdd0d, CRA };

class Cia2Test : public CiaMachineTest<cia2_store, cia2_read> {
protected:
    static void SetUpTestSuite()
    {
        cia_machine_init();
        cia2_init();
    }
    void SetUp() override
    {
        drive[0].enable = drive[1].enable = 0;
        drive[0].parallel_cable_enabled = drive[1].parallel_cable_enabled = 0;
        cia_machine_start(1000);
        cia2_reset();
    }
};

TEST_F(Cia2Test, PortASelectsTheVicBank)
{
    EXPECT_EQ(mem_get_vbank(), 0);
    store(DDRA, 0x3f);
    store(PRA, 0x00);
    EXPECT_EQ(mem_get_vbank(), 3);  // $C000-$FFFF
    store(PRA, 0x02);
    EXPECT_EQ(mem_get_vbank(), 1);
    store(PRA, 0x03);
    EXPECT_EQ(mem_get_vbank(), 0);
}

TEST_F(Cia2Test, WithoutDrivesClockAndDataReadBackTheOutputs)
{
    store(DDRA, 0x3f);
    store(PRA, 0x10);  // CLK asserted
    EXPECT_EQ(read(PRA) & 0xc0, 0x80);
    store(PRA, 0x00);
    EXPECT_EQ(read(PRA) & 0xc0, 0xc0);
    store(PRA, 0x20);  // DATA asserted
    EXPECT_EQ(read(PRA) & 0xc0, 0x40);
}

TEST_F(Cia2Test, FlagLineFallingEdgeSetsFlagAndNmi)
{
    store(ICR, 0x90);
    cia2_set_flag_line(1);
    EXPECT_EQ(interrupt_get_nmi(&maincpu_int_status, I_CIA2FL), 0);
    cia2_set_flag_line(0);
    EXPECT_EQ(interrupt_get_nmi(&maincpu_int_status, I_CIA2FL), IK_NMI);
    EXPECT_EQ(read(ICR), 0x10);
    EXPECT_EQ(read(ICR), 0x00);  // set once
}

TEST_F(Cia2Test, NmiStillComesAfterAnIcrReadOneCycleBefore)
{
    store(TAL, 0x09);
    store(TAH, 0x00);
    store(ICR, 0x81);
    store(CRA, 0x11);
    Clock u = cia2_context.ta.alarm_clock;
    run_to(u - 1);
    cia2_read(ICR);  // one cycle before the underflow
    run_to(u + 2);
    EXPECT_EQ(interrupt_get_nmi(&maincpu_int_status, I_CIA2FL), IK_NMI);
    EXPECT_EQ(maincpu_int_status.nmi_clk, u + 1);
    EXPECT_NE(maincpu_int_status.pending & IK_NMI, 0);
}

}  // namespace
