// The GPIO library's interface as the wiringPi object uses it, provided by the simulated
// board (simulated_board.cpp) on machines where the library itself is not installed.
// Same names, signatures and constants; pins in Broadcom numbering.
#pragma once

#define INPUT 0
#define OUTPUT 1
#define PWM_OUTPUT 2
#define GPIO_CLOCK 3

#define LOW 0
#define HIGH 1

#ifdef __cplusplus
extern "C" {
#endif

int wiringPiSetupGpio(void);
int wiringPiSetupSys(void);
void pinMode(int pin, int mode);
int digitalRead(int pin);
void digitalWrite(int pin, int value);
void pwmWrite(int pin, int value);
int wpiPinToGpio(int wpiPin);
int physPinToGpio(int physPin);
int piBoardRev(void);

#ifdef __cplusplus
}
#endif
