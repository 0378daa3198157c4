/*
 * Test hooks of the provider's dialogs, exported from the library that holds them
 * (libvelstor.so); a test that loaded the library reaches them with dlsym. They choose the
 * dialog host of the whole process: the scripted one below, or the real windows.
 *
 * A script is one user action a line, played from its first line by every dialog that
 * opens until the script is replaced:
 *   open          opens the drop-down list (the readers are listed again)
 *   choose NAME   picks the entry whose text is NAME
 *   choose #N     picks entry N (from 0) of the list as it is shown
 *   ok            presses OK (or Enter)
 *   cancel        presses Cancel
 *   escape        presses Escape
 *   close         closes the window
 * and in a PIN dialog, which keeps the typed characters in a masked edit of its own:
 *   type TEXT, paste TEXT   inserts TEXT (UTF-8) at the caret, cut at the limit of 16
 *   backspace, delete, left, right, home, end
 *   shift+home, shift+end   erase the whole PIN
 *   shift+left, shift+right a selection that collapses at once to its start
 *   ok                      presses Login (ignored once the PIN is locked)
 * A dialog still open when its script ends is closed. Choosing an entry that is not listed
 * closes the dialog and is noted in the transcript.
 */
#ifndef VELSTOR_DIALOGS_DIALOG_HOOKS_H
#define VELSTOR_DIALOGS_DIALOG_HOOKS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called before each action of the script with the action's line, so a test can change the
 * world while the dialog is open (attach a reader before "open", say). */
typedef void (*VelstorDialogStepHook)(const char *action, void *context);

/* Plays `script` in every dialog from now on; `hook` may be NULL. Empties the transcript.
 * 0, or -1 (and nothing changes) for a NULL script or a line that is no action. */
typedef int (*VelstorUseScriptedDialogsFn)(const char *script, VelstorDialogStepHook hook,
                                            void *context);
__attribute__((visibility("default"))) int VelstorUseScriptedDialogs(
    const char *script, VelstorDialogStepHook hook, void *context);

/* Back to the real windows (the default). */
typedef void (*VelstorUseWindowDialogsFn)(void);
__attribute__((visibility("default"))) void VelstorUseWindowDialogs(void);

/* What the scripted dialogs showed and did since the script was set, one event a line:
 *   "dialog <caption>", "text <static text>", "entry <text>" for each entry in list order,
 *   "selected <text>", "action <line>", "failed <failure text>", "script error <reason>",
 *   "ended ok <chosen text>" or "ended cancel". A PIN dialog writes "text <failure text>"
 *   and "locked" when it shows again, "pin <one * per character>" after each edit,
 *   "action type" and "action paste" without their text, and "ended ok", "ended cancel" or
 *   "ended failed <result in decimal>"; no typed character appears.
 * Writes at most capacity - 1 bytes and a NUL (nothing when capacity is 0) and returns the
 * length of the whole transcript, so a call with capacity 0 asks for the size. */
typedef size_t (*VelstorDialogTranscriptFn)(char *buffer, size_t capacity);
__attribute__((visibility("default"))) size_t VelstorDialogTranscript(char *buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
