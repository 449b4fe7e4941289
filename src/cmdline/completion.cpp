// Shell completion: the "completion" command that prints a script for bash, zsh, fish or
// PowerShell, and the hidden request command the scripts call with the words typed so far
// ("vq __complete trash re" prints "restore\tRestore files ..." and ":4"). The last line of a
// request's answer is ":" and a directive: 4 asks the shell not to offer file names, 0 lets it.
#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "cmdline/command.h"

namespace vq::cmdline {

namespace {

// The scripts send one of these as the first argument. They differ only in whether the answer
// carries descriptions after a tab.
constexpr std::string_view kRequest = "__complete";
constexpr std::string_view kRequestNoDesc = "__completeNoDesc";

// The numbers are part of the exchange with the scripts, which compare against a literal 4.
// Changing them would break scripts users have already installed.
enum Directive { kDirectiveDefault = 0, kDirectiveNoFileComp = 4 };

std::string_view DirectiveName(Directive d) {
  return d == kDirectiveNoFileComp ? "ShellCompDirectiveNoFileComp" : "ShellCompDirectiveDefault";
}

// Whether `arg` is a flag of `flags` written without its value, which must come next.
bool AwaitsValue(const std::string& arg, const FlagSet& flags) {
  if (arg.size() < 2 || arg[0] != '-' || arg.find('=') != std::string::npos) return false;
  const Flag* flag = arg.starts_with("--")
                         ? flags.Lookup(std::string_view(arg).substr(2))
                         : (arg.size() == 2 ? flags.ShorthandLookup(arg.substr(1)) : nullptr);
  // A flag with a NoOptDefVal may stand alone, so the word after it is not its value.
  return flag != nullptr && flag->NoOptDefVal().empty();
}

struct Candidates {
  std::vector<std::pair<std::string, std::string>> items;  // word, description
  Directive directive = kDirectiveDefault;
};

// The last word is the one being typed; the words before it select the command. For {"trash",
// "re"} the command is trash, and its children starting with "re" are offered. Takes the words by
// value because it removes the last one.
Candidates Complete(Command& root, std::vector<std::string> words) {
  Candidates result;
  // Has to be a copy, since pop_back destroys the element. An empty last word is meaningful: it
  // matches every name.
  const std::string to_complete = words.empty() ? "" : words.back();
  if (!words.empty()) words.pop_back();

  Command::Found found = root.Find(words);
  // After an unknown command nothing sensible can follow, so the shell is told not to offer file
  // names either.
  if (!found.err.ok()) {
    result.directive = kDirectiveNoFileComp;
    return result;
  }
  Command& cmd = *found.cmd;
  // The command being completed is not run, so its built-in flags must be added here. Otherwise
  // they would not be offered, and parsing would reject them in the words already typed.
  cmd.InitDefaultHelpFlag();
  cmd.InitDefaultVersionFlag();
  // Comes before the flag branch so that a value starting with "-", such as a negative number, is
  // not completed as a flag name. The answer is empty with directive 0, which leaves the shell to
  // offer file names.
  if (!found.args.empty() && AwaitsValue(found.args.back(), cmd.Flags())) return result;  // a flag's value
  // Learn which flags are set and how many arguments are given; a bad line still completes.
  (void)cmd.Flags().Parse(found.args);

  // A word containing "=" already has its whole flag name, so names are no longer offered for it.
  if (to_complete.starts_with("-") && to_complete.find('=') == std::string::npos) {
    std::vector<const Flag*> flags = cmd.Flags().All();
    std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
    for (const Flag* flag : flags) {
      // A flag already on the line is not offered again, except a list flag, which can be
      // repeated. This relies on the Parse call above having marked the flags.
      if (flag->changed() && flag->type() != FlagType::kStringList) continue;
      if (std::string word = "--" + flag->name(); word.starts_with(to_complete)) {
        result.items.emplace_back(word, flag->usage());
      }
      // Without the check for an empty shorthand, a flag that has none would offer a bare "-".
      // Typing "-" matches both forms, while "--fo" matches only the long one.
      if (std::string word = "-" + flag->shorthand();
          !flag->shorthand().empty() && word.starts_with(to_complete)) {
        result.items.emplace_back(word, flag->usage());
      }
    }
    result.directive = kDirectiveNoFileComp;
    return result;
  }
  // Once a positional argument is given, a subcommand can no longer follow, so the default
  // directive stays and file names may be offered. Otherwise the directive is 4 even if no child
  // matches.
  if (cmd.HasSubCommands() && cmd.Flags().Args().empty()) {
    for (const Command* child : cmd.Commands()) {
      // The help command is let through by name, whatever IsAvailableCommand says of it.
      if (!child->IsAvailableCommand() && child->Name() != "help") continue;
      if (child->Name().starts_with(to_complete)) result.items.emplace_back(child->Name(), child->short_help);
    }
    result.directive = kDirectiveNoFileComp;
  }
  return result;
}

// Makes a program name usable in a shell function name: "my-app" becomes "my_app". It works byte
// by byte, so a character of two UTF-8 bytes becomes two underscores.
std::string Identifier(std::string_view program) {
  std::string out(program);
  for (char& c : out) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
  }
  return out;
}

std::string BashScript(std::string_view program, bool descriptions) {
  (void)descriptions;  // bash shows no descriptions
  // In these templates {0} is the program, {1} its identifier and {2} the request word; braces
  // meant for the shell are doubled. The answer is split at its last colon, so colons in the words
  // survive. "$cur" is quoted so that an empty word is still sent. File names are tried only when
  // there are no candidates and the directive is not 4.
  return fmt::format(R"(# bash completion for {0}                                  -*- shell-script -*-

__{1}_complete()
{{
    local cur="${{COMP_WORDS[COMP_CWORD]}}"
    local -a words=("${{COMP_WORDS[@]:1:COMP_CWORD-1}}")
    local out
    out=$("${{COMP_WORDS[0]}}" {2} "${{words[@]}}" "$cur" 2>/dev/null) || return 0
    local directive=${{out##*:}}
    out=${{out%:*}}
    COMPREPLY=()
    local line
    while IFS='' read -r line; do
        [[ -n $line ]] && COMPREPLY+=("${{line%%$'\t'*}}")
    done <<< "$out"
    if (( ${{#COMPREPLY[@]}} == 0 )) && [[ $directive != 4 ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
}}

complete -F __{1}_complete {0}
)",
                     program, Identifier(program), kRequestNoDesc);
}

std::string ZshScript(std::string_view program, bool descriptions) {
  // _describe separates word and description with a colon, so colons inside the word are escaped:
  // "a:b", a tab and "text" become "a\:b:text". The closing test serves both ways of loading:
  // autoloaded from fpath, the file's body is the completion function and calls it at once;
  // sourced, it only registers the function with compdef.
  return fmt::format(R"(#compdef {0}
# zsh completion for {0}

_{1}()
{{
    local out directive line
    local -a candidates
    out=$("${{words[1]}}" {2} "${{(@)words[2,CURRENT-1]}}" "${{words[CURRENT]}}" 2>/dev/null) || return 1
    directive=${{out##*:}}
    out=${{out%:*}}
    for line in "${{(@f)out}}"; do
        [[ -z $line ]] && continue
        if [[ $line == *$'\t'* ]]; then
            candidates+=("${{${{line%%$'\t'*}}//:/\\:}}:${{line#*$'\t'}}")
        else
            candidates+=("${{line//:/\\:}}")
        fi
    done
    if (( ${{#candidates}} > 0 )); then
        _describe 'completions' candidates
    elif [[ $directive != 4 ]]; then
        _files
    fi
}}

if [ "$funcstack[1]" = "_{1}" ]; then
    _{1} "$@"
else
    compdef _{1} {0}
fi
)",
                     program, Identifier(program), descriptions ? kRequest : kRequestNoDesc);
}

std::string FishScript(std::string_view program, bool descriptions) {
  // Fish splits the output into lines, so the directive is the last element and is removed before
  // the rest is echoed. It understands "word, tab, description" itself, so lines pass unchanged.
  // The -f option turns off fish's own file completion; paths then come only from the fallback
  // inside the function.
  return fmt::format(R"(# fish completion for {0}

function __{1}_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l out ($tokens[1] {2} $tokens[2..-1] $current 2>/dev/null)
    or return
    set -l directive (string replace -r '^:' '' -- $out[-1])
    set -e out[-1]
    for line in $out
        echo $line
    end
    if test (count $out) -eq 0; and test "$directive" != 4
        __fish_complete_path $current
    end
end

complete -c {0} -f -a '(__{1}_complete)'
)",
                     program, Identifier(program), descriptions ? kRequest : kRequestNoDesc);
}

std::string PowerShellScript(std::string_view program, bool descriptions) {
  // The @(...) wrappers keep a single result an array, so Count and the index ranges work on it.
  // Each line is split at its first tab only, and a word without a description serves as its own
  // tool tip.
  return fmt::format(R"(# powershell completion for {0}

Register-ArgumentCompleter -CommandName '{0}' -Native -ScriptBlock {{
    param($WordToComplete, $CommandAst, $CursorPosition)

    $elements = @($CommandAst.CommandElements | ForEach-Object {{ $_.ToString() }})
    $program = $elements[0]
    $words = @()
    if ($elements.Count -gt 1) {{ $words = @($elements[1..($elements.Count - 1)]) }}
    # The word under the cursor is passed separately, even when it is still empty.
    if ($WordToComplete -ne '' -and $words.Count -gt 0) {{ $words = @($words | Select-Object -SkipLast 1) }}
    $out = @(& $program {2} @words "$WordToComplete" 2>$null)
    if ($out.Count -eq 0) {{ return }}
    $directive = $out[-1].TrimStart(':')
    $lines = @()
    if ($out.Count -gt 1) {{ $lines = @($out[0..($out.Count - 2)]) }}
    foreach ($line in $lines) {{
        $parts = $line -split "`t", 2
        $tip = if ($parts.Count -gt 1) {{ $parts[1] }} else {{ $parts[0] }}
        [System.Management.Automation.CompletionResult]::new($parts[0], $parts[0], 'ParameterValue', $tip)
    }}
    if ($lines.Count -eq 0 -and $directive -ne '4') {{
        Get-ChildItem -Path "$WordToComplete*" -ErrorAction SilentlyContinue | ForEach-Object {{
            [System.Management.Automation.CompletionResult]::new($_.Name, $_.Name, 'ProviderItem', $_.Name)
        }}
    }}
}}
)",
                     program, Identifier(program), descriptions ? kRequest : kRequestNoDesc);
}

// One signature serves all shells, which is why BashScript takes a descriptions argument it
// ignores. The long_help text is a format template, not finished text.
struct Shell {
  std::string_view name;
  std::string_view long_help;
  std::string (*script)(std::string_view program, bool descriptions);
};

// Each row becomes a subcommand. The help texts are formatted at run time, so literal braces must
// be doubled, as in the fpath line; a stray one throws while the command is being built, not when
// compiling.
const Shell kShells[] = {
    {"bash", R"(Generate the autocompletion script for the bash shell.

This script depends on the 'bash-completion' package.
If it is not installed already, you can install it via your OS's package manager.

To load completions in your current shell session:

	source <({0} completion bash)

To load completions for every new session, execute once:

#### Linux:

	{0} completion bash > /etc/bash_completion.d/{0}

#### macOS:

	{0} completion bash > $(brew --prefix)/etc/bash_completion.d/{0}

You will need to start a new shell for this setup to take effect.
)",
     BashScript},
    {"zsh", R"(Generate the autocompletion script for the zsh shell.

If shell completion is not already enabled in your environment you will need
to enable it.  You can execute the following once:

	echo "autoload -U compinit; compinit" >> ~/.zshrc

To load completions in your current shell session:

	source <({0} completion zsh)

To load completions for every new session, execute once:

#### Linux:

	{0} completion zsh > "${{fpath[1]}}/_{0}"

#### macOS:

	{0} completion zsh > $(brew --prefix)/share/zsh/site-functions/_{0}

You will need to start a new shell for this setup to take effect.
)",
     ZshScript},
    {"fish", R"(Generate the autocompletion script for the fish shell.

To load completions in your current shell session:

	{0} completion fish | source

To load completions for every new session, execute once:

	{0} completion fish > ~/.config/fish/completions/{0}.fish

You will need to start a new shell for this setup to take effect.
)",
     FishScript},
    {"powershell", R"(Generate the autocompletion script for powershell.

To load completions in your current shell session:

	{0} completion powershell | Out-String | Invoke-Expression

To load completions for every new session, add the output of the above command
to your powershell profile.
)",
     PowerShellScript},
};

}  // namespace

// Only the first word counts: "copy __complete" is an ordinary command line.
bool IsCompleteRequest(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == kRequest || args[0] == kRequestNoDesc);
}

std::unique_ptr<Command> NewCompleteRequestCommand(std::string_view name) {
  auto cmd = std::make_unique<Command>(std::string(name) + " [command-line]",
                                       "Request shell completion choices for the specified command-line");
  cmd->hidden = true;
  // The words belong to another command. If flags were parsed here, a "--help" among them would be
  // taken as this command's own instead of reaching Complete.
  cmd->disable_flag_parsing = true;
  cmd->disable_flags_in_use_line = true;
  // Worked out now so that the handler keeps a bool rather than a view of name, which may be gone
  // by the time it runs.
  const bool descriptions = name == kRequest;
  cmd->run = [descriptions](Command& self, const std::vector<std::string>& words) {
    // The search starts at the root, whatever this command's place in the tree, and leaves the
    // parsed flags set on the command it finds.
    Candidates found = Complete(self.Root(), words);
    for (const auto& [word, description] : found.items) {
      self.Out() << word;
      if (descriptions && !description.empty()) {
        // The scripts read one candidate per line, so a second line of a description would show up
        // as another word. Without a newline, find gives npos and the whole text is kept.
        std::string first_line = description.substr(0, description.find('\n'));
        self.Out() << "\t" << first_line;
      }
      self.Out() << "\n";
    }
    // Must be the last line on standard output, because the scripts take the directive from the
    // end.
    self.Out() << ":" << static_cast<int>(found.directive) << "\n";
    // Goes to the error stream, which the scripts discard, so it cannot be mistaken for a
    // candidate.
    self.Err() << "Completion ended with directive: " << DirectiveName(found.directive) << "\n";
    // Succeeds even with no candidates: the bash script, for one, stops on a failing exit status
    // and would never reach its file-name fallback.
    return Error();
  };
  return cmd;
}

std::unique_ptr<Command> NewCompletionCommand(const Command& root) {
  const std::string program = root.Name();
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      fmt::format("Generate the autocompletion script for {} for the specified shell.\n"
                  "See each sub-command's help for details on how to use the generated script.\n",
                  program));
  completion->args = NoArgs();
  for (const Shell& shell : kShells) {
    auto cmd = std::make_unique<Command>(std::string(shell.name),
                                         fmt::format("Generate the autocompletion script for {}", shell.name),
                                         fmt::format(fmt::runtime(shell.long_help), program));
    cmd->args = NoArgs();
    cmd->disable_flags_in_use_line = true;
    cmd->Flags().Bool("no-descriptions", "", false, "disable completion descriptions");
    // The program name is copied into the handler, because the local string is gone when the
    // handler runs.
    cmd->run = [script = shell.script, program](Command& self, const std::vector<std::string>&) {
      // If the flag cannot be read it counts as not given, so descriptions stay on. For bash the
      // choice makes no difference to the script.
      bool descriptions = !self.GetBool("no-descriptions").value_or(false);
      self.Out() << script(program, descriptions);
      return Error();
    };
    completion->AddCommand(std::move(cmd));
  }
  return completion;
}

}  // namespace vq::cmdline
