#pragma once
// The VGA DAC: the colour table behind display memory, written through ports 3C8h and 3C9h.
#include <cstdint>

void dac_set_write_index(uint8_t index);
void dac_write_data(uint8_t value);
void dac_set_read_index(uint8_t index);
uint8_t dac_read_data();
uint8_t dac_write_index();
void dac_load_default();
void dac_clear();
