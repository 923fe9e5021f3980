/*
 * Maps GPU architecture ids to printable names, and packs a GPU's three identifying numbers into
 * one 64-bit key and back. The two key methods share one bit layout and must change together,
 * since the keys index the tuning tables.
 */
#include "nn/framework/runtime/TuningTable.h"

namespace drav {

const char* GetGpuFamilyName(uint32_t architecture) {
  struct Family {
    uint32_t id;
    const char* name;
  };
  static constexpr Family kFamilies[] = {
      {10000, "AMDGeneric"},          {20000, "AppleGeneric"},
      {21000, "ApplePowerVRGeneric"}, {21001, "ApplePowerVRA"},
      {21002, "ApplePowerVRAX"},      {22000, "AppleCustomAGeneric"},
      {22001, "AppleCustomA"},        {22002, "AppleCustomAX"},
      {22003, "AppleCustomAZ"},       {23000, "AppleCustomMGeneric"},
      {23001, "AppleCustomM"},        {30000, "ARMGeneric"},
      {31000, "MaliGeneric"},         {31001, "MaliEmulator"},
      {31002, "MaliMidgardT"},        {31003, "MaliBifrostG"},
      {31004, "MaliValhallG"},        {40000, "ImaginationGeneric"},
      {40001, "PowerVRSGX"},          {41000, "PowerVRRogueGeneric"},
      {41001, "PowerVRRogueG"},       {41002, "PowerVRRogueGX"},
      {41003, "PowerVRRogueGT"},      {41004, "PowerVRRogueGE"},
      {41005, "PowerVRRogueGM"},      {42000, "PowerVRFurianGeneric"},
      {42001, "PowerVRFurianGT"},     {43000, "ImgAlbiorixGeneric"},
      {43001, "ImgAlbiorixAXE"},      {43002, "ImgAlbiorixAXM"},
      {43003, "ImgAlbiorixAXT"},      {50000, "IntelGeneric"},
      {60000, "NvidiaGeneric"},       {60001, "NvidiaTesla"},
      {60002, "NvidiaFermi"},         {60003, "NvidiaKepler"},
      {60004, "NvidiaMaxwell"},       {60005, "NvidiaPascal"},
      {60006, "NvidiaVolta"},         {60007, "NvidiaTuring"},
      {60008, "NvidiaAmpere"},        {60010, "NvidiaHopper"},
      {70000, "QualcommGeneric"},     {71000, "AdrenoGeneric"},
      {71001, "Adreno3XX"},           {71002, "Adreno4XX"},
      {71003, "Adreno5XX"},           {71004, "Adreno6XX"},
      {71005, "Adreno7XX"},
  };
  // Only an exact id matches: 60009 lies between two listed ids and still gives "Unknown". The
  // names are literals, so the caller must not free them.
  for (const Family& family : kFamilies) {
    if (family.id == architecture) return family.name;
  }
  return "Unknown";
}

uint64_t DnnGpuArch::GetTuningKey(bool withMinor) const {
  // The fields are widened before the shifts, so no bits are lost. Architecture 71005, major 7 and
  // minor 3 give 0x0001155D00070003; without the minor the last four digits are 0000, the same key
  // as for minor 0.
  return uint64_t{architecture} << 32 | uint64_t{major} << 16 | (withMinor ? uint64_t{minor} : 0);
}

void DnnGpuArch::SetFromTuningKey(uint32_t low, uint32_t high) {
  // Undoes GetTuningKey: a low word of 0x00070003 gives major 7 and minor 3.
  architecture = high;
  major = static_cast<uint16_t>(low >> 16);
  minor = static_cast<uint16_t>(low & 0xFFFF);
}

}  // namespace drav
