// The drives' CPU contexts. No drive CPU runs yet: executing a drive only
// keeps its clock level with the machine, which is what a drive that is
// switched off would show.
#include "drive/drivecpu.h"

#include "drive/drive.h"

DriveCpuContext drive0_context;
DriveCpuContext drive1_context;

void drivecpu_init(DriveCpuContext * /*ctx*/)
{
}

void drivecpu_execute(DriveCpuContext *ctx, Clock main_clk)
{
    ctx->clk = main_clk;
}

void drive_cpu_execute_all(Clock main_clk)
{
    if (drive[0].enable)
        drivecpu_execute(&drive0_context, main_clk);
    if (drive[1].enable)
        drivecpu_execute(&drive1_context, main_clk);
}
