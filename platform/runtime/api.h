#pragma once
// Symbols of the platform library that applications and the component call.
#define RT_API __attribute__((visibility("default")))
