/*
 * Registers the program's two custom schemes: both are local, but only "vbxapp" is standard.
 */
#include "vbxclient/browser/client_app.h"

void ClientApp::OnRegisterCustomSchemes(embed::SchemeRegistrar& registrar) {
  registrar.AddCustomScheme("vbx", embed::kSchemeLocal | embed::kSchemeDisplayIsolated);
  registrar.AddCustomScheme("vbxapp", embed::kSchemeStandard | embed::kSchemeLocal);
}
