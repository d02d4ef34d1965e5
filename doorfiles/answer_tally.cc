// SPDX-License-Identifier: MIT
#include "doorfiles/answer_tally.h"

#include <array>
#include <string_view>

#include "doorfiles/door_files.h"
#include "text/int16.h"
#include "textfile/field_reader.h"

namespace vexaro::doorfiles {

namespace {

constexpr std::string_view answeredMark = "Y";

}  // namespace

Tally countAnswers(textfile::FileChannels& files, std::int16_t requiredAnswers, ScoreRecord& record) {
  files.openTextFile("I", doorChannel, scoreFileName, text::NameKind::doorFile);
  std::int16_t answeredCount = 0;
  bool satisfied = false;
  while (!satisfied && !files.isAtEndOfFile(doorChannel)) {
    files.selectInputChannel(doorChannel);
    {
      // Each field is kept straight from where it was read: no string of its
      // own. The records that follow in the buffer are read by the same reader.
      textfile::FieldReader fields(files);
      do {
        if (std::array<std::string_view, 3> line; fields.takePlainLine(line)) {
          record.name.assign(line[0]);
          record.score.assign(line[1]);
          record.answered.assign(line[2]);
        } else {
          record.name.assign(fields.next());
          record.score.assign(fields.next());
          record.answered.assign(fields.next());
        }
        if (record.answered.value() == answeredMark) answeredCount = text::wrapIncrement(answeredCount);
        satisfied = answeredCount == requiredAnswers;
      } while (!satisfied && fields.startNextStatementInBuffer());
    }
    textfile::endFieldRead(files);
  }
  files.closeAllFiles();
  return {satisfied ? TallyOutcome::satisfied : TallyOutcome::tooFewAnswers, answeredCount};
}

}  // namespace vexaro::doorfiles
