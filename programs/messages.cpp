/*
 * Words the shared messages and sorts a mesh's read failure into a kind. The cause is asked of the
 * file system at each call, so it tells the state then, not at the failed open.
 */
#include "programs/messages.h"

#include "programs/file_system.h"

namespace quarnel::programs {

std::string meshFailure(const std::string& mesh)
{
    const std::string why = paths::whyUnreadable(mesh);
    return "cannot read the mesh " + mesh + (why.empty() ? "" : ": " + why);
}

std::string meshChanged(const std::string& mesh)
{
    return "the mesh " + mesh + " changed or could not be read again: nothing written";
}

std::optional<FailureKind> meshFailureKind(const std::string& mesh)
{
    const std::string why = paths::whyUnreadable(mesh);
    if (why.empty())
        return std::nullopt;
    // Depends on the exact wording whyUnreadable returns; change both together.
    return why == "no such file" ? FailureKind::meshMissing : FailureKind::meshUnreadable;
}

std::string lineList(const std::vector<std::uint64_t>& lines, std::uint64_t count)
{
    std::string text = lines.size() == 1 ? "line " : "lines ";
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? ", " : "") + std::to_string(lines[i]);
    if (count > lines.size())
        text += ", ...";
    return text;
}

} // namespace quarnel::programs
