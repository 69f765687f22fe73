// The body of the capture-file reader targets: a reader opened over arbitrary bytes by `open`
// must return only frames that lie inside the input (their bytes are all read), and with
// `boundTotal` the frames together can never hold more bytes than the input has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/files/capture_input.h"
#include "core/files/capture_reader.h"
#include "core/shared/errors.h"

template <class Open>
int FuzzCaptureReader(const uint8_t* data, size_t size, Open open, bool boundTotal) {
  try {
    auto reader = open(std::make_unique<tw::TCaptureInput>(std::span(data, size)));
    tw::TFrameView frame;
    volatile uint32_t sum = 0;
    size_t delivered = 0;
    while (reader->Next(frame)) {
      for (uint16_t i = 0; i < frame.Length; ++i) sum = sum + frame.Data[i];
      delivered += frame.Length;
      if (boundTotal && delivered > size) __builtin_trap();
    }
  } catch (const tw::TError&) {
  }
  return 0;
}
