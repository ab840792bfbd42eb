namespace Tolsa
{
    /// <summary>Shell patterns over full names, case-sensitive: * any run, ? one character, [seq] and [!seq] sets.</summary>
    internal static class Pattern
    {
        internal static bool Matches(string pattern, string name) => Match(pattern, 0, name, 0);

        private static bool Match(string pattern, int p, string name, int n)
        {
            while (p < pattern.Length)
            {
                char c = pattern[p];
                if (c == '*')
                {
                    while (p < pattern.Length && pattern[p] == '*')
                        ++p;
                    if (p == pattern.Length)
                        return true;
                    for (int from = n; from <= name.Length; ++from)
                    {
                        if (Match(pattern, p, name, from))
                            return true;
                    }
                    return false;
                }
                if (n == name.Length)
                    return false;
                if (c == '[' && Set(pattern, p, name[n]) is int next)
                {
                    if (next < 0)
                        return false;
                    p = next;
                }
                else if (c == '?' || c == name[n])
                {
                    ++p;
                }
                else
                {
                    return false;
                }
                ++n;
            }
            return n == name.Length;
        }

        // After a set that holds `character`: the pattern index past it; -1 when the set
        // does not hold it; null when '[' opens no set (no closing ']'), so it is literal.
        private static int? Set(string pattern, int open, char character)
        {
            int i = open + 1;
            bool negated = i < pattern.Length && pattern[i] == '!';
            if (negated)
                ++i;
            int first = i;
            bool found = false;
            while (i < pattern.Length && (pattern[i] != ']' || i == first))
            {
                if (i + 2 < pattern.Length && pattern[i + 1] == '-' && pattern[i + 2] != ']')
                {
                    found |= pattern[i] <= character && character <= pattern[i + 2];
                    i += 3;
                }
                else
                {
                    found |= pattern[i] == character;
                    ++i;
                }
            }
            if (i >= pattern.Length)
                return null;
            return found != negated ? i + 1 : -1;
        }
    }
}
