// The VIC-II's two colour descriptions (early and later chip luminances),
// as the chip hands them to the colour generator. The tests and the shipped
// palette files are made from them.
#pragma once

#include "video/video_color.h"

inline const ChipColorEntry test_vicii_colors_new[16] = {
    {0.0f, -45.0f, 0, "Black"},        {256.0f, 157.5f, 0, "White"},
    {74.0f, 112.5f, 1, "Red"},         {163.0f, 112.5f, -1, "Cyan"},
    {92.0f, -135.0f, -1, "Purple"},    {128.0f, -135.0f, 1, "Green"},
    {56.0f, 0.0f, 1, "Blue"},          {199.0f, 0.0f, -1, "Yellow"},
    {92.0f, -45.0f, -1, "Orange"},     {56.0f, 157.5f, 1, "Brown"},
    {128.0f, 112.5f, 1, "Light Red"},  {74.0f, 112.5f, 0, "Dark Grey"},
    {117.0f, -135.0f, 0, "Medium Grey"}, {199.0f, -135.0f, 1, "Light Green"},
    {117.0f, 0.0f, 1, "Light Blue"},   {163.0f, 0.0f, 0, "Light Grey"},
};

inline const ChipColorEntry test_vicii_colors_old[16] = {
    {0.0f, -45.0f, 0, "Black"},        {256.0f, 157.5f, 0, "White"},
    {56.0f, 112.5f, 1, "Red"},         {191.0f, 112.5f, -1, "Cyan"},
    {128.0f, -135.0f, -1, "Purple"},   {128.0f, -135.0f, 1, "Green"},
    {56.0f, 0.0f, 1, "Blue"},          {191.0f, 0.0f, -1, "Yellow"},
    {128.0f, -45.0f, -1, "Orange"},    {56.0f, 157.5f, 1, "Brown"},
    {128.0f, 112.5f, 1, "Light Red"},  {56.0f, 112.5f, 0, "Dark Grey"},
    {128.0f, -135.0f, 0, "Medium Grey"}, {191.0f, -135.0f, 1, "Light Green"},
    {128.0f, 0.0f, 1, "Light Blue"},   {191.0f, 0.0f, 0, "Light Grey"},
};

inline const ChipColorTable test_vicii_table_new = {16, test_vicii_colors_new, 48.0f, -4.5f};
inline const ChipColorTable test_vicii_table_old = {16, test_vicii_colors_old, 48.0f, -4.5f};
