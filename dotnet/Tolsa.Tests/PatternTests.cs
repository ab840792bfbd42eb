using Xunit;

namespace Tolsa.Tests;

/// <summary>Watch patterns: the shell's rules, as the tool and the Python package match names.</summary>
public sealed class PatternTests
{
    [Theory]
    [InlineData("IORSH_*", "IORSH_Counter", true)]
    [InlineData("IORSH_*", "MEMSH_Counter", false)]
    [InlineData("*", "", true)]
    [InlineData("*Count*", "IORSH_Counter", true)]
    [InlineData("IORSH_Count?r", "IORSH_Counter", true)]
    [InlineData("IORSH_Count?", "IORSH_Counter", false)]
    [InlineData("iorsh_*", "IORSH_Counter", false)]
    [InlineData("MEMSH_[LS]*", "MEMSH_Label", true)]
    [InlineData("MEMSH_[!LS]*", "MEMSH_Label", false)]
    [InlineData("MEMSH_[a-z]abel", "MEMSH_Label", false)]
    [InlineData("MEMSH_[A-Z]abel", "MEMSH_Label", true)]
    [InlineData("A[]]B", "A]B", true)]
    [InlineData("A[B", "A[B", true)]
    [InlineData("A*B*C", "AxxBxxC", true)]
    [InlineData("A*B*C", "AxxBxx", false)]
    public void MatchesAsTheShellDoes(string pattern, string name, bool matches) =>
        Assert.Equal(matches, Pattern.Matches(pattern, name));
}
