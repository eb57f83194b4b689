// The "More:" pause and the answer prompts.
#pragma once

#include <cstdint>
#include <string_view>

namespace bc {

void show_prompt(std::string_view prompt, std::string_view text);
void read_answer_line(std::uint16_t width);
void read_answer();
// True when the last answer prompt ended the call instead of reading an
// answer; callers then end what they are doing.
bool answer_ended_call();
void ask(std::string_view prompt, std::string_view text);
void prompt_line(std::string_view prompt, std::string_view text);
void ask_none(std::string_view prompt);
void ask_default(std::string_view prompt, std::string_view text);
void press_enter();
void force_more();
void pause_if_needed();
bool more_check();

// The caller's page length (0 when no user record was loaded).
int page_length();

}  // namespace bc
