// The data list that the parser collects for fill, hunt and ">": at most
// MON_DATA_LIST_SIZE bytes; numbers of 256 or more add two bytes, low byte
// first; bytes beyond the last place are dropped.
#include <cstdlib>
#include <cstring>

#include "monitor/mon_internal.h"

static void mon_add_byte_to_buffer(BYTE b)
{
    if (mon_state.data_list_length < MON_DATA_LIST_SIZE)
        mon_state.data_list[mon_state.data_list_length++] = b;
}

void mon_add_number_to_buffer(int number)
{
    mon_add_byte_to_buffer((BYTE)(number & 0xff));
    if ((unsigned int)number > 0xff)
        mon_add_byte_to_buffer((BYTE)((number >> 8) & 0xff));
}

void mon_add_string_to_buffer(char *text)
{
    for (size_t i = 0; text && text[i]; i++)
        mon_add_byte_to_buffer((BYTE)text[i]);
    free(text);
}

void mon_clear_buffer()
{
    mon_state.data_list_length = 0;
}
