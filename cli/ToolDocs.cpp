// Writes the console program's manual page or its bash completion, both made
// from the option table at build time so that they never drift from --help.
// Usage: trevalo-cli-docs man|bash-completion
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/CommandLine.h"
#include "profiles/OutputProfiles.h"

using namespace trevalo;
using namespace trevalo::cli;

namespace {

// Text for roff: backslashes doubled, dashes as minus signs, and a line
// never starting with a control character.
std::string Roff(std::string_view Text) {
  std::string roff;
  for (const char c : Text) {
    if (c == '\\') roff += "\\e";
    else if (c == '-') roff += "\\-";
    else roff += c;
  }
  if (!roff.empty() && (roff.front() == '.' || roff.front() == '\'')) roff = "\\&" + roff;
  return roff;
}

std::string ManPage() {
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
  for (const TOptionHelp& row : OptionHelp()) {
    page += ".TP\n";
    if (row.Short) page += "\\fB\\-" + std::string(1, row.Short) + "\\fR, ";
    page += "\\fB\\-\\-" + Roff(row.Long) + "\\fR";
    if (!row.ValueName.empty()) page += " \\fI" + Roff(row.ValueName) + "\\fR";
    page += "\n" + Roff(row.Help) + "\n";
  }
  page += ".SH FORMATS\n";
  for (const profiles::TOutputProfile* profile : profiles::AllProfiles())
    page += ".TP\n\\fB" + Roff(profile->Name) + "\\fR\n" + Roff(profile->Description) + "\n";
  page += ".PP\n\\fBtrevalo\\-cli \\-\\-list\\-formats\\fR shows each format's codecs, qualities, frame sizes, "
          "frame rates and sample rates.\n"
          ".SH MANIFESTS\nA manifest holds one job per line: INPUT [FORMAT [QUALITY]], words separated by blanks. A "
          "word may be quoted with '...' or \"...\"; outside single quotes a backslash takes the next character as it "
          "is. Blank lines and lines starting with # hold no job; a UTF\\-8 byte\\-order mark is skipped. A relative "
          "INPUT names a file in the manifest's folder; a manifest that is no regular file (\\-\\-manifest \\- for "
          "standard input, a pipe, /dev/stdin, bash's <(...)) names files of the working folder.\n"
          ".SH FILES\n" + Roff(kInputNamesText) + "\n"
          ".SH EXIT STATUS\n" + Roff(kExitStatusText) + "\n"
          ".SH EXAMPLES\n.nf\ntrevalo\\-cli \\-f mp4 \\-q 5 \\-o out/ clip1.flv clip2.flv\n"
          "trevalo\\-cli \\-f mp3 \\-o song.mp3 clip.flv\n"
          "trevalo\\-cli \\-\\-manifest jobs.txt \\-\\-shard 0/4 \\-\\-skip\\-existing \\-j auto \\-\\-json\n.fi\n";
  return page;
}

std::string BashCompletion() {
  std::string options, formats, cases;
  for (const TOptionHelp& row : OptionHelp()) {
    options += " --" + std::string(row.Long);
    if (row.Short) options += " -" + std::string(1, row.Short);
    if (row.ValueName.empty()) continue;
    const std::string names = "--" + std::string(row.Long) + (row.Short ? "|-" + std::string(1, row.Short) : "");
    std::string reply;
    if (row.Long == "format") reply = "COMPREPLY=($(compgen -W \"$formats\" -- \"$cur\"))";
    else if (row.Long == "output") reply = "COMPREPLY=($(compgen -f -- \"$cur\"))";
    else if (row.Long == "manifest") reply = "COMPREPLY=($(compgen -f -- \"$cur\"))";
    else if (!row.Values.empty()) reply = "COMPREPLY=($(compgen -W \"" + std::string(row.Values) + "\" -- \"$cur\"))";
    else reply = "COMPREPLY=()";
    cases += "    " + names + ") " + reply + "; return ;;\n";
  }
  for (const profiles::TOutputProfile* profile : profiles::AllProfiles()) formats += (formats.empty() ? "" : " ") + profile->Name;
  return "# bash completion for trevalo-cli, made from its option table\n"
         "_trevalo_cli() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local formats=\"" + formats + "\"\n"
         "  case $prev in\n" + cases + "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" + options.substr(1) + "\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _trevalo_cli trevalo-cli\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc == 2 ? argv[1] : "";
  if (what != "man" && what != "bash-completion") {
    std::fputs("Usage: trevalo-cli-docs man|bash-completion\n", stderr);
    return 2;
  }
  const std::string text = what == "man" ? ManPage() : BashCompletion();
  return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
