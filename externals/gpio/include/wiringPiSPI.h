// SPI as the wiringPi object and the converter reader use it, provided by the simulated
// board or by the kernel's spidev (chardev_board/).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Opens SPI channel 0 or 1 (chip select 0 or 1 of bus 0) at `speed` Hz; returns a file
// descriptor, or -1 with errno set.
int wiringPiSPISetup(int channel, int speed);

// Sends `len` bytes of `data` on a channel set up before and replaces them with the bytes
// that came back; returns the count transferred, or -1 with errno set.
int wiringPiSPIDataRW(int channel, unsigned char* data, int len);

#ifdef __cplusplus
}
#endif
