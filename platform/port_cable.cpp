// The virtual cable as a port: the PC end of the shared register file.
#include "cable/cable.h"
#include "platform/port_backends.h"

CableRegisters* cable_port_open(const std::string& path, std::string& error)
{
    return cable_open(path, error);
}
