/*
 * Names the colour spaces a run can export in.
 */
#pragma once

enum class ColourSpace { RGB, CMYK };
