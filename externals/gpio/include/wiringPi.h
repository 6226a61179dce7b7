// The GPIO library's interface as the wiringPi object and the converter reader use it,
// provided by the simulated board (simulated_board/) or by the GPIO character device
// (chardev_board/) on machines where the library itself is not installed. Same names,
// signatures and constants; pins in Broadcom numbering.
#pragma once

#define INPUT 0
#define OUTPUT 1
#define PWM_OUTPUT 2
#define GPIO_CLOCK 3

#define LOW 0
#define HIGH 1

#define PUD_OFF 0
#define PUD_DOWN 1
#define PUD_UP 2

#ifdef __cplusplus
extern "C" {
#endif

int wiringPiSetupGpio(void);
int wiringPiSetupSys(void);
void pinMode(int pin, int mode);
void pullUpDnControl(int pin, int pud);
int digitalRead(int pin);
void digitalWrite(int pin, int value);
void pwmWrite(int pin, int value);
int wpiPinToGpio(int wpiPin);
int physPinToGpio(int physPin);
int piBoardRev(void);

#ifdef __cplusplus
}
#endif
