// HII configuration routing. No configuration-access instances are registered for routing yet:
// extracting, exporting and routing configuration find nothing. The string conversions work on what
// they are given.
#include "platform/host/hii/HiiConfigText.h"
#include "platform/host/hii/HiiRecords.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/text/DevicePathBytes.h"

namespace kapuhost {

namespace {

EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Request,
                                EFI_STRING *Progress, EFI_STRING *Results) {
  if (!This || !Progress || !Results) return EFI_INVALID_PARAMETER;
  *Progress = Request;
  *Results = nullptr;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI ExportConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results) {
  if (!This || !Results) return EFI_INVALID_PARAMETER;
  *Results = nullptr;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING Configuration,
                              EFI_STRING *Progress) {
  if (!This || !Configuration || !Progress) return EFI_INVALID_PARAMETER;
  *Progress = Configuration;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI BlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigRequest,
                                const UINT8 *Block, const UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress) {
  if (!This || !ConfigRequest || !Block || !Config || !Progress) return EFI_INVALID_PARAMETER;
  ConfigTextResult R = BlockToConfigText(devices::View16(ConfigRequest), Block, BlockSize);
  *Progress = ConfigRequest + R.Progress;
  *Config = nullptr;
  if (EFI_ERROR(R.Status)) return R.Status;
  *Config = devices::PoolString(R.Text);
  return *Config ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI ConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigResp, UINT8 *Block,
                                UINTN *BlockSize, EFI_STRING *Progress) {
  if (!This || !ConfigResp || !BlockSize || !Progress) return EFI_INVALID_PARAMETER;
  ConfigTextResult R = ConfigTextToBlock(devices::View16(ConfigResp), Block, *BlockSize);
  *Progress = ConfigResp + R.Progress;
  if (R.Status == EFI_SUCCESS || R.Status == EFI_BUFFER_TOO_SMALL) *BlockSize = R.BlockSize;
  return R.Status;
}

EFI_STATUS EFIAPI GetAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const EFI_STRING ConfigResp,
                               const EFI_GUID *Guid, const EFI_STRING Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                               const UINT16 *AltCfgId, EFI_STRING *AltCfgResp) {
  if (!This || !ConfigResp || !AltCfgResp) return EFI_INVALID_PARAMETER;
  size_t PathSize = DevicePath ? dp::PathSize(DevicePath) : 0;
  if (DevicePath && !PathSize) return EFI_INVALID_PARAMETER;
  ConfigTextResult R = AltConfigText(devices::View16(ConfigResp), Guid, Name,
                                     reinterpret_cast<const uint8_t *>(DevicePath), PathSize, AltCfgId);
  *AltCfgResp = nullptr;
  if (EFI_ERROR(R.Status)) return R.Status;
  *AltCfgResp = devices::PoolString(R.Text);
  return *AltCfgResp ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_HII_CONFIG_ROUTING_PROTOCOL mRouting = {ExtractConfig, ExportConfig,  RouteConfig,
                                            BlockToConfig, ConfigToBlock, GetAltConfig};

}  // namespace

EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRoutingInterface() { return &mRouting; }

}  // namespace kapuhost
