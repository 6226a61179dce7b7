// SPI set-up as the wiringPi object uses it, provided by the simulated board.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Opens SPI channel 0 or 1 at `speed` Hz; returns a file descriptor, or -1 with errno set.
int wiringPiSPISetup(int channel, int speed);

#ifdef __cplusplus
}
#endif
