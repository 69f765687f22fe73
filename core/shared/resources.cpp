// The vendor list (ETHERNET) and the service list (SERVICES), assembled into the program from
// data/ so that no file is read at run time.
#include "core/shared/resources.h"

#ifndef TW_DATA_DIR
#error "TW_DATA_DIR must name the folder holding ETHERNET and SERVICES"
#endif

asm(".pushsection .rodata\n"
    ".balign 16\n"
    "tw_res_ethernet_begin:\n"
    ".incbin \"" TW_DATA_DIR
    "/ETHERNET\"\n"
    "tw_res_ethernet_end:\n"
    ".balign 16\n"
    "tw_res_services_begin:\n"
    ".incbin \"" TW_DATA_DIR
    "/SERVICES\"\n"
    "tw_res_services_end:\n"
    ".popsection\n");

extern "C" const char tw_res_ethernet_begin[], tw_res_ethernet_end[];
extern "C" const char tw_res_services_begin[], tw_res_services_end[];

namespace tw {

std::string_view EthernetResource() {
  return {tw_res_ethernet_begin, static_cast<size_t>(tw_res_ethernet_end - tw_res_ethernet_begin)};
}

std::string_view ServicesResource() {
  return {tw_res_services_begin, static_cast<size_t>(tw_res_services_end - tw_res_services_begin)};
}

}  // namespace tw
