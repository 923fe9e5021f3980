// The browser host's entry. An outside sub-process of the messenger loads
// libVantelBrowserWin.so and calls dllMain on the thread that is to become
// the host's UI thread; it returns when the UI loop has ended.
//
// Switches (read from the process's command line): --locale_name, --sub_ua,
// --res_path, --locale_path, --log_path, --is_store_version, --enable_debug
// (the engine's initialisation), --hlog_path, --hlog_prefix (the process log),
// --vantel_pid (or --vantal_pid), --process_name, --rpc_timeout (the
// connection to the messenger).
#pragma once

// 0 when the UI loop has ended, -1 when the connection to the messenger
// could not be made (or dllMain ran before in this process).
extern "C" __attribute__((visibility("default"))) int dllMain();

namespace browserhost {

// dllMain's body.
int browserHostMain();

}  // namespace browserhost
