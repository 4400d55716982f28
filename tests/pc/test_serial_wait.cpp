// The time a sender waits for the plotter: the ports' time-outs in the BIOS
// data area, and plotout's wait for DSR and CTS counted in the BIOS timer's
// ticks (pc/test_bios_timer.cpp holds the ticks themselves). The local time
// of day is set for a run through TZ, so that a run can start just before
// midnight.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "clock.h"
#include "run.h"
#include "texts.h"

using namespace testing_support;
using namespace testing_support::plotout_texts;

// The time-out bytes of COM1 to COM4 hold PC_COM_WAIT in whole seconds,
// rounded up, from 1 to 255; a bad setting leaves the default of 10.
TEST(SerialTimeOut, DataAreaHoldsTheWaitInWholeSeconds) {
  struct Case {
    const char* wait;  // null: not set
    const char* bytes;
  };
  const Case cases[] = {{nullptr, "0A 0A 0A 0A"}, {"0.2", "01 01 01 01"}, {"1", "01 01 01 01"},
                        {"2.2", "03 03 03 03"},   {"255", "FF FF FF FF"}, {"255.1", "FF FF FF FF"},
                        {"99999", "FF FF FF FF"}, {"-3", "0A 0A 0A 0A"},  {"soon", "0A 0A 0A 0A"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait ? c.wait : "unset");
    std::map<std::string, std::string> env;
    if (c.wait) env["PC_COM_WAIT"] = c.wait;
    RunResult r = run("serial_script", {.env = env, .args = {"timeouts"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(c.bytes) + "\n");
  }
}

// plotout waits for DSR and CTS the whole seconds of the port's time-out, also
// when midnight comes during the wait, napping meanwhile; then it gives up
// with its message.
TEST(PlotoutSerialWait, WaitsTheTimeOutInWholeSecondsAcrossMidnightToo) {
  struct Case {
    const char* wait;
    double seconds;
    long local;  // time of day at the start, -1: the host's
  };
  const Case cases[] = {{"0.2", 1, -1}, {"2", 2, -1}, {"2", 2, 86400 - 1}};
  const std::string stored_9600 =
      "\n\nПараметры последовательного порта по умолчанию:\n\n"
      "Номер последовательного порта:    1\n"
      "Скорость в бодах:              9600\n"
      "Проверка на четность:           нет\n"
      "Количество стоповых бит:          1\n"
      "Длина кода символов:          8 bits\n"
      "Все правильно? (Y/N) : ";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wait) + (c.local < 0 ? "" : " before midnight"));
    std::string dir = temp_dir("serial-wait");
    write_file(dir + "/f.plt", "1 1 1\n");
    write_file(dir + "/plconfig.txt", "1 9600 0 1 8\n");
    // /dev/full: the first byte fails, and the port then answers time-out, DSR and CTS down.
    std::map<std::string, std::string> env = {{"PC_COM1", "/dev/full"}, {"PC_COM_WAIT", c.wait}};
    if (c.local >= 0) env["TZ"] = tz_at(c.local);
    Timed t = timed_run("plotout", {.input = "f.plt\nnyy1\ny", .env = env, .cwd = dir});
    EXPECT_EQ(t.r.status, 1);
    EXPECT_EQ(t.r.out, q_name + q_display + "n" + q_plotter + "y" + stored_9600 + "y\n" +
                           "\nПлоттер не готов: нет сигналов DSR и CTS\n");
    // The count starts within a tick, so the wait may be one tick short.
    EXPECT_GE(t.wall, c.seconds - 1 / ticks_per_second);
    EXPECT_LE(t.wall, c.seconds + 0.8);
    EXPECT_LT(t.cpu, t.wall / 4) << "wall " << t.wall << " s";
  }
}
