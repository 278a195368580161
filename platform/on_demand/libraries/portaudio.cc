// PortAudio, with JACK, loaded at the first call.
#include "platform/on_demand/on_demand_table.h"

#define VBX_ON_DEMAND_SYMBOLS(X) X(Pa_CloseStream) X(Pa_GetDefaultInputDevice) X(Pa_GetDeviceCount) \
  X(Pa_GetDeviceInfo) X(Pa_GetErrorText) X(Pa_GetHostApiCount) X(Pa_GetHostApiInfo) \
  X(Pa_HostApiDeviceIndexToDeviceIndex) X(Pa_HostApiTypeIdToHostApiIndex) X(Pa_Initialize) X(Pa_OpenStream) \
  X(Pa_Sleep) X(Pa_StartStream) X(Pa_Terminate)
// Loading does not initialise PortAudio: with no set-up function here, calling Pa_Initialize
// before opening streams stays with the caller.
VBX_ON_DEMAND_LIBRARY("libportaudio.so.2", nullptr)
