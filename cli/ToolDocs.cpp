// Writes the console program's manual page or its bash completion, both made
// from the option table at build time so that they never drift from --help.
// Usage: trevalo-cli-docs man|bash-completion
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>
#include <string_view>

#include "cli/CommandLine.h"
#include "profiles/OutputProfiles.h"

using namespace trevalo;
using namespace trevalo::cli;

namespace {

// Text for roff: backslashes doubled, dashes as minus signs, and a line
// never starting with a control character.
std::string Roff(std::string_view Text) {
  // Builds the escaped copy one byte at a time, so bytes of multibyte UTF-8 pass through
  // unchanged, since only '\\' and '-' are rewritten.
  std::string roff;
  for (const char c : Text) {
    // Roff reads a bare backslash as the start of an escape, so each one becomes \e, which prints
    // the escape character itself. A dash becomes \- so that it prints as a minus sign, as option
    // names need: "--json" turns into "\-\-json".
    if (c == '\\') roff += "\\e";
    else if (c == '-') roff += "\\-";
    else roff += c;
  }
  // A line opening with '.' or '\'' would be read as a roff request. The zero-width \& in front
  // keeps it text. Only the text's first character is looked at.
  if (!roff.empty() && (roff.front() == '.' || roff.front() == '\'')) roff = "\\&" + roff;
  return roff;
}

// A list of .TP entries: a term in bold and its text.
std::string Entries(std::initializer_list<std::pair<std::string_view, std::string_view>> Items) {
  // Concatenates the entries in the order given, with no section heading: each caller writes its
  // own .SH line in front.
  std::string text;
  // Term and body both go through Roff, so callers write them as plain text. {"HOME", "the home
  // folder"} becomes ".TP\n\fBHOME\fR\nthe home folder\n".
  for (const auto& [term, body] : Items) text += ".TP\n\\fB" + Roff(term) + "\\fR\n" + Roff(body) + "\n";
  return text;
}

// The events of --json, one object per line, with their members.
std::string JsonEvents() {
  // The section's opening prose is written as raw roff, with its dashes and backslashes already
  // escaped by hand. The entries after it are plain text that Entries escapes.
  return ".SH JSON EVENTS\nWith \\-\\-json every event is one JSON object on one line of standard output; its "
         "member \"event\" names it. Every event of a file has \"file\" (its number in the run, from 1), "
         "\"input\" and \"output\" (null while no output is known, and for a file that made none). A name that "
         "is not UTF\\-8 is written with the escapes \\eudcXX of its bytes.\n" +
         Entries({
             {"start", "a file starts; \"copied\" lists the kinds of streams copied as they are (\"video\", \"audio\")."},
             {"progress", "\"time\" written in seconds, \"duration\" and \"percent\" when the input's duration is "
                          "known, \"size\" in bytes, \"fps\" once known, \"elapsed\" seconds, \"speed\" (times real "
                          "time) and \"left\" seconds once there is a speed."},
             {"warning", "\"message\": something about the file that the output may show."},
             {"end", "exactly once per file: \"status\" (done, done with warnings, failed, stopped, skipped), "
                     "\"message\" (why, for every status but done), \"copied\", the output's \"size\" in bytes and "
                     "\"duration\" in seconds (null when there is no output) and the file's \"elapsed\" seconds."},
             {"plan", "a file of a dry run (-n) with the output it would get."},
             {"summary", "the last event: \"files\", \"converted\", \"with_warnings\", \"failed\", \"stopped\", "
                         "\"skipped\" and \"elapsed\" seconds; a share with no file writes only this event."},
         });
}

// The TERM entry describes the rule ReportSetupOf applies: the cursor moves only when TERM is set,
// not empty and not "dumb".
std::string Environment() {
  return ".SH ENVIRONMENT\n" +
         Entries({
             {"HOME", "the home folder: the default output folder lies in it (~/Videos/Trevalo)."},
             {"XDG_CONFIG_HOME", "the folder of user-dirs.dirs (default ~/.config)."},
             {"XDG_VIDEOS_DIR", "read from user-dirs.dirs, as xdg-user-dirs-update writes it: the videos "
                                "folder, in which the default output folder Trevalo is made (default ~/Videos)."},
             {"TERM", "dumb, empty or unset: the progress is one line rewritten after a carriage return, with no "
                      "cursor movement."},
         });
}

std::string ExitStatuses() {
  // The numbers match kExitDone, kExitFailed, kExitUsage and kExitBySignal in the console program.
  // ManPage writes the section heading and kExitStatusText in front of these entries.
  return Entries({
      {"0", "every file converted, or was skipped because its finished output was there."},
      {"1", "some file failed or was stopped, the libraries could not be loaded, or standard output could not be "
            "written; the other files still converted."},
      {"2", "a usage error: an unknown option, a value that is empty, malformed or outside the format's lists, an "
            "option the action does not use, an output folder that cannot be made. Nothing is written then, not "
            "even the output folder."},
      {"128 + N", "the run was stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP, 141 SIGPIPE): the "
                  "program cleans up and then dies by that signal, as a shell expects of a child."},
  });
}

std::string ManPage() {
  // The date field of .TH is left empty. kSynopsis is escaped through Roff, while the literal
  // lines around it carry hand-written \- escapes.
  std::string page = ".TH TREVALO-CLI 1 \"\" \"Trevalo\" \"User Commands\"\n"
                     ".SH NAME\ntrevalo\\-cli \\- convert video files into the formats of Trevalo\n"
                     ".SH SYNOPSIS\n.B trevalo\\-cli\n" + Roff(kSynopsis) + "\n.br\n.B trevalo\\-cli\n\\-\\-probe FILE...\n"
                     ".br\n.B trevalo\\-cli\n\\-\\-list\\-formats\n"
                     ".SH DESCRIPTION\nConverts each FILE into the chosen output format with the Trevalo engine, "
                     "with the formats, qualities and limits of the options dialog of the Trevalo windows. Events go "
                     "to standard output (plain lines, or JSON objects with \\-\\-json); progress and problems go to "
                     "standard error.\n"
                     "Long options may be abbreviated while the abbreviation is unambiguous.\n"
                     ".SH OPTIONS\n";
  // One .TP entry per row of the option table, in table order, so the manual lists exactly what
  // --help lists.
  for (const TOptionHelp& row : OptionHelp()) {
    page += ".TP\n";
    // A zero Short means the option has no short form. The short letter is not passed through
    // Roff, and its dash is escaped by hand.
    if (row.Short) page += "\\fB\\-" + std::string(1, row.Short) + "\\fR, ";
    page += "\\fB\\-\\-" + Roff(row.Long) + "\\fR";
    // The value name is printed in italics after the long name. Short 'f', Long "format",
    // ValueName "FORMAT" gives "\fB\-f\fR, \fB\-\-format\fR \fIFORMAT\fR".
    if (!row.ValueName.empty()) page += " \\fI" + Roff(row.ValueName) + "\\fR";
    page += "\n" + Roff(row.Help) + "\n";
  }
  page += ".SH FORMATS\n";
  // One entry per output profile, in the order AllProfiles returns them.
  for (const profiles::TOutputProfile* profile : profiles::AllProfiles())
    page += ".TP\n\\fB" + Roff(profile->Name) + "\\fR\n" + Roff(profile->Description) + "\n";
  // JsonEvents and Environment each start with their own .SH line, so they are appended straight
  // after the FILES text. The section order here is the order of the page.
  page += ".PP\n\\fBtrevalo\\-cli \\-\\-list\\-formats\\fR shows each format's codecs, qualities, frame sizes, "
          "frame rates and sample rates.\n"
          ".SH MANIFESTS\nA manifest holds one job per line: INPUT [FORMAT [QUALITY]], words separated by blanks. A "
          "word may be quoted with '...' or \"...\"; outside single quotes a backslash takes the next character as it "
          "is. Blank lines and lines starting with # hold no job; a UTF\\-8 byte\\-order mark is skipped. A relative "
          "INPUT names a file in the manifest's folder; a manifest that is no regular file (\\-\\-manifest \\- for "
          "standard input, a pipe, /dev/stdin, bash's <(...)) names files of the working folder.\n"
          ".SH FILES\n" + Roff(kInputNamesText) + "\n" + JsonEvents() + Environment() +
          ".SH EXIT STATUS\n" + Roff(kExitStatusText) + "\n" + ExitStatuses() +
          ".SH EXAMPLES\n.nf\ntrevalo\\-cli \\-f mp4 \\-q 5 \\-o out/ clip1.flv clip2.flv\n"
          "trevalo\\-cli \\-f mp3 \\-o song.mp3 clip.flv\n"
          "trevalo\\-cli \\-\\-manifest jobs.txt \\-\\-shard 0/4 \\-\\-skip\\-existing \\-j auto \\-\\-json\n.fi\n"
          ".SH SEE ALSO\n\\fBffmpeg\\fR(1), \\fBffprobe\\fR(1), \\fBjq\\fR(1), \\fBxdg\\-user\\-dir\\fR(1)\n";
  return page;
}

// "[avi]='auto 1 2' [mp4]='...'": a list of each format, for a bash
// associative array; the lists are the ones --list-formats shows.
template <typename TListOf>
std::string PerFormat(TListOf ListOf) {
  // For each profile, ListOf gives its words, and each word goes through ConsoleWord before being
  // joined with blanks. A profile with an empty list still gets an entry, "[name]=''", so the
  // script's lookup finds it and offers nothing.
  std::string entries;
  for (const profiles::TOutputProfile* profile : profiles::AllProfiles()) {
    std::string words;
    for (const std::string& item : ListOf(*profile)) words += (words.empty() ? "" : " ") + ConsoleWord(item);
    entries += (entries.empty() ? "" : " ") + std::string("[") + profile->Name + "]='" + words + "'";
  }
  return entries;
}

std::string BashCompletion() {
  // Every name is added with a leading blank, and the script drops the first blank with substr(1).
  std::string options, formats, cases;
  for (const TOptionHelp& row : OptionHelp()) {
    options += " --" + std::string(row.Long);
    if (row.Short) options += " -" + std::string(1, row.Short);
    // An option that takes no value gets no case arm. A word after it falls through to the general
    // completion at the end of the script.
    if (row.ValueName.empty()) continue;
    // The arm's pattern lists both spellings, e.g. "--format|-f", or only the long one when there
    // is no short form.
    const std::string names = "--" + std::string(row.Long) + (row.Short ? "|-" + std::string(1, row.Short) : "");
    std::string reply;
    // Output and manifest complete file names. Format completes the profile names, and quality,
    // size and rate look up the arrays keyed by the format chosen so far. Another option offers
    // its fixed Values, or nothing at all.
    if (row.Long == "output" || row.Long == "manifest") reply = "_trevalo_cli_reply -f";
    else if (row.Long == "format") reply = "_trevalo_cli_reply -W \"$formats\"";
    else if (row.Long == "quality") reply = "_trevalo_cli_reply -W \"${_trevalo_cli_qualities[$format]}\"";
    else if (row.Long == "size") reply = "_trevalo_cli_reply -W \"${_trevalo_cli_sizes[$format]}\"";
    else if (row.Long == "rate") reply = "_trevalo_cli_reply -W \"${_trevalo_cli_rates[$format]}\"";
    else if (!row.Values.empty()) reply = "_trevalo_cli_reply -W \"" + std::string(row.Values) + "\"";
    else reply = "COMPREPLY=()";
    // Each arm returns so that the general option-or-file completion below does not overwrite
    // COMPREPLY.
    cases += "    " + names + ") " + reply + "; return ;;\n";
  }
  // The format names, separated by blanks, for the script's local "formats" variable.
  for (const profiles::TOutputProfile* profile : profiles::AllProfiles()) formats += (formats.empty() ? "" : " ") + profile->Name;
  const auto qualities = [](const profiles::TOutputProfile& Profile) {
    std::vector<std::string> numbers;
    for (const profiles::TQuality& quality : Profile.Qualities)
      numbers.push_back(quality.Label == profiles::kAutoText ? "auto" : quality.Label.substr(0, quality.Label.find('.')));
    return numbers;
  };
  const auto sizes = [](const profiles::TOutputProfile& Profile) {
    // A profile that disables frame sizes, or uses NormPresets, gets an empty list, so nothing is
    // offered after --size. The rates lambda below follows the same rule.
    return Profile.FrameSizeEnabled && !Profile.NormPresets ? Profile.FrameSizes : std::vector<std::string>{};
  };
  const auto rates = [](const profiles::TOutputProfile& Profile) {
    return Profile.FrameRateEnabled && !Profile.NormPresets ? Profile.FrameRates : std::vector<std::string>{};
  };
  // The generated function takes the format from the last -f or --format word before the cursor,
  // and falls back to avi when that is not a known key. For --opt=value it completes only the
  // value and then puts the "--opt=" prefix back on each reply.
  return "# bash completion for trevalo-cli, made from its option table and its formats\n"
         "declare -gA _trevalo_cli_qualities=(" + PerFormat(qualities) + ")\n"
         "declare -gA _trevalo_cli_sizes=(" + PerFormat(sizes) + ")\n"
         "declare -gA _trevalo_cli_rates=(" + PerFormat(rates) + ")\n"
         "# The words of compgen one per line, so that a file name keeps its blanks.\n"
         "_trevalo_cli_reply() {\n"
         "  mapfile -t COMPREPLY < <(compgen \"$@\" -- \"$cur\")\n"
         "  [[ -n $prefix ]] && COMPREPLY=(\"${COMPREPLY[@]/#/$prefix}\")\n"
         "}\n"
         "_trevalo_cli() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} option=${COMP_WORDS[COMP_CWORD-1]} prefix= format=avi i\n"
         "  # --format=mp: bash splits at the = unless COMP_WORDBREAKS lacks it.\n"
         "  if [[ $option == = && $COMP_CWORD -ge 2 ]]; then\n"
         "    option=${COMP_WORDS[COMP_CWORD-2]}\n"
         "  elif [[ $cur == --*=* ]]; then\n"
         "    option=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=}\n"
         "  elif [[ $cur == = ]]; then\n"
         "    cur=\n"
         "  fi\n"
         "  # The format chosen so far decides the qualities, sizes and rates offered.\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in\n"
         "      -f|--format) [[ ${COMP_WORDS[i+1]} == = ]] && format=${COMP_WORDS[i+2]} || format=${COMP_WORDS[i+1]} ;;\n"
         "      --format=*) format=${COMP_WORDS[i]#*=} ;;\n"
         "      -f?*) format=${COMP_WORDS[i]#-f} ;;\n"
         "    esac\n"
         "  done\n"
         "  [[ -v _trevalo_cli_qualities[$format] ]] || format=avi\n"
         "  local formats=\"" + formats + "\"\n"
         "  case $option in\n" + cases + "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    _trevalo_cli_reply -W \"" + options.substr(1) + "\"\n"
         "  else\n"
         "    _trevalo_cli_reply -f\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _trevalo_cli trevalo-cli\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is accepted. No argument, or more than one, leaves "what" empty and gives
  // the usage message with status 2.
  const std::string what = argc == 2 ? argv[1] : "";
  if (what != "man" && what != "bash-completion") {
    std::fputs("Usage: trevalo-cli-docs man|bash-completion\n", stderr);
    return 2;
  }
  const std::string text = what == "man" ? ManPage() : BashCompletion();
  // Status 1 when either writing the text or flushing it fails, so a build step that writes the
  // page to a file or pipe sees the failure.
  return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
