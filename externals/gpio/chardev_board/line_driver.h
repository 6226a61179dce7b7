// What the board needs of the GPIO character device: one controller's lines, requested
// one at a time. The libgpiod driver (gpiod_driver.cpp) is the real one; tests give a
// stand-in that logs each call.
#pragma once

namespace velkor::chardev_board {

struct Chip {
  enum Status { kNotOpened, kOpen, kAbsent, kFailed };
  Status status;
  bool rp1;            // the Pi 5's controller (other PWM channels)
  char text[256];      // kOpen: "/dev/gpiochip0 (pinctrl-bcm2711)"; kFailed: why
};

class LineDriver {
 public:
  // Finds and opens the controller of the 40-pin header: kAbsent when the machine has
  // none (no GPIO character device, or none of a Pi), kFailed when one cannot be opened.
  virtual Chip open_chip() = 0;

  // Each returns false with errno set when the kernel refuses. `pud` is PUD_OFF, PUD_DOWN
  // or PUD_UP, or -1 to leave the pull resistor as it is; a request replaces the line's
  // previous one.
  virtual bool request_input(int line, int pud) = 0;
  virtual bool request_output(int line, int level) = 0;
  virtual bool request_as_is(int line) = 0;
  virtual void release(int line) = 0;
  virtual int get(int line) = 0;  // -1 with errno set on failure
  virtual bool set(int line, int level) = 0;
  virtual void close_chip() = 0;

 protected:
  ~LineDriver() = default;
};

// The driver that set-up opens: libgpiod's (gpiod_driver.cpp), or a test's stand-in.
LineDriver* system_driver();

}  // namespace velkor::chardev_board
