// Decodes any bytes as a picture and lays the result out as a bitmap, as
// the image plug-in does: nothing may be read past the input or written
// past the two blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "iftavimg/picture_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picture::SniffFormat(data, size < 2048 ? size : 2048);
  picture::RgbaPicture decoded;
  if (picture::Decode(data, size, decoded) != picture::Status::Ok) return 0;
  picture::DibPlan plan;
  if (!picture::PlanDib(decoded, plan) || plan.bitsSize > (64u << 20)) return 0;
  std::vector<uint8_t> info(plan.infoSize), bits(plan.bitsSize);
  picture::WriteDib(decoded, plan, info.data(), bits.data());
  return 0;
}
