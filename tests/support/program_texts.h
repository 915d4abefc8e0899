#pragma once
// The program's own texts, byte for byte, as the tests expect them: the
// prompts, the lines printed on the way, and the outcome lines. Every test
// file takes them from here, so that a text changes in one place.
#include <string>
#include <string_view>

// The menu, shown before each choice, and the last words of a run.
extern const char* const MENU_TEXT;
extern const char* const FAREWELL;

// The first prompt of the choices that take one source.
inline const std::string FITS_PROMPT = "Enter file name (i.e. a:spect008.fit): ";   // 1 to 5
inline const std::string SPLIT_PROMPT = "Enter file name (i.e. a:irstu001.fit): ";  // 7, 9
inline const std::string TXT_PROMPT = "Enter file name (i.e. a:spect008.txt): ";    // 11

// The prompts of the joins, one per piece: choice 6, then 8 and 10.
inline const std::string JOIN_HDR_PROMPT = "Enter the *.HDR file name (i.e. a:spect008.hdr): ";
inline const std::string JOIN_DATA_PROMPT =
    "Enter the *.IMG or *.IBG file name (i.e. a:spect008.img): ";
inline const std::string PIECE_HDR_PROMPT = "Enter the *.HDR file name (i.e. a:irstu001.hdr): ";
inline const std::string PIECE_HDX_PROMPT = "Enter the *.HDX file name (i.e. a:irstu001.hdx): ";
inline const std::string PIECE_TAB_PROMPT = "Enter the *.TAB file name (i.e. a:irstu001.tab): ";
inline const std::string PIECE_IMQ_PROMPT = "Enter the *.IMQ file name (i.e. a:irstu001.imq): ";

// The directory prompts.
inline const std::string HDR_DIR_PROMPT =
    "\nEnter PATH name for output *.HDR file name (i.e. c:): ";
inline const std::string TXT_DIR_PROMPT =
    "\nEnter PATH name for output *.TXT file name (i.e. d:\\text\\ ): ";
inline const std::string IMG_DIR_PROMPT =
    "\nEnter PATH name for output *.IMG file name (i.e. d: ): ";
inline const std::string IBG_DIR_PROMPT =
    "\nEnter PATH name for output *.IBG file name (i.e. d: ): ";
inline const std::string DAT_DIR_PROMPT =
    "\nEnter PATH name for output *.DAT file name (i.e. d: ): ";
inline const std::string TAB_SPLIT_DIR_PROMPT =
    "\nEnter PATH name for output *.HDR, *.XHD, and *.TAB file name (i.e. c:): ";
inline const std::string IMQ_SPLIT_DIR_PROMPT =
    "\nEnter PATH name for output *.HDR, *.XHD, and *.IMQ file name (i.e. c:): ";
inline const std::string FIT_DIR_PROMPT =
    "Enter PATH name for output *.FIT file name (i.e. a:\\fit\\ ): ";

// Lines printed on the way: before the copy of an extraction (3 to 5) and
// of a split (7, 9), which differ in one capital letter; the joins' copy;
// a split that finds no extension, with its second line.
inline const std::string COPY_STARTED =
    "File creation started......\n\nFor larger files it may take a while, BE PATIENT.....\n\n";
inline const std::string SPLIT_STARTED =
    "File Creation started......\n\nFor larger files it may take a while, BE PATIENT.....\n\n";
inline const std::string COPIED = "        1 file(s) copied\n";
inline const std::string NO_EXTENSION = "ERROR -- There is no extention header\n";
inline const std::string TAB_NOT_SPLIT = "\nCreated *.HDR but not *.XHD and *.TAB\n";
inline const std::string IMQ_NOT_SPLIT = "\nCreated *.HDR but not *.XHD and *.IMQ\n";
// A source whose header (primary, or an extension's) ends without END.
inline std::string no_end_card(std::string_view name) {
  return "There is no END card in " + std::string(name) + "\n";
}

// The outcome line after each operation, with the key wait.
inline const std::string KEY_PROMPT = " Hit any key to continue....";
inline const std::string DONE = "\nFile creation done." + KEY_PROMPT;
inline const std::string NOT_DONE = "\n Did not create file." + KEY_PROMPT;

// The whole transcript of a run that makes one choice and then ends: what
// the choice printed (`said`, from its first prompt on) and its outcome.
inline std::string transcript(std::string_view said, bool failed) {
  return std::string(MENU_TEXT) + std::string(said) + (failed ? NOT_DONE : DONE) + MENU_TEXT +
         FAREWELL;
}
